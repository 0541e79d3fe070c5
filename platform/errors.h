#pragma once
// How a program ends and how run-time errors travel: as exceptions caught in main
// (or by the test harness), so nothing below main ever calls exit().
#include <stdexcept>
#include <string>

namespace pc {

// Thrown to end the program with an exit status.
struct ProgramEnd {
  int status = 0;
};

// The one run-time error type. `code` is a DOS-style error number (53 file not found,
// 62 input past end, 57 device I/O error, 5 illegal function call, ...); `what()` is for developers.
class RuntimeError : public std::runtime_error {
 public:
  RuntimeError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Error numbers used across the machine (the programs' run-time error numbering).
namespace err {
constexpr int kIllegalFunction = 5;
constexpr int kOutOfMemory = 7;
constexpr int kSubscriptRange = 9;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kDeviceIO = 57;
constexpr int kFileExists = 58;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kPermissionDenied = 70;
constexpr int kPathNotFound = 76;
}  // namespace err

// Thrown by the test harness when a scripted run waits for keys that never come.
struct ScriptExhausted {
  std::string where;
};

}  // namespace pc
