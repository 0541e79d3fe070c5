#pragma once
// The one error type of the pack tool: a message that names the file and, where there is
// one, the line it is about. main prints it and exits non-zero.
#include <stdexcept>
#include <string>

namespace packtool {

class ToolError : public std::runtime_error {
 public:
  ToolError(const std::string& file, int line, const std::string& what)
      : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what) {}
  explicit ToolError(const std::string& what) : std::runtime_error(what) {}
};

// Whole-file read and write; both throw ToolError naming the file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace packtool
