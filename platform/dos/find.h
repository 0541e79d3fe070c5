#pragma once
// Find first / find next over the DOS view of a directory, writing DOS's 43-byte find-data
// block. The search state lives in the block (and the machine's table of searched
// directories), so a search goes on as long as the caller passes the same block.
#include <cstddef>
#include <filesystem>
#include <string>

namespace pc {
class Machine;
}

namespace pc::dos {

// Offsets in the find-data block.
namespace block {
constexpr size_t kSize = 43;
constexpr size_t kDrive = 0;
constexpr size_t kPattern = 1;  // 11 bytes, 8 + 3
constexpr size_t kSearchAttr = 12;
constexpr size_t kState = 13;  // 8 bytes
constexpr size_t kAttr = 21;
constexpr size_t kTime = 22;      // little-endian word
constexpr size_t kDate = 24;      // little-endian word
constexpr size_t kFileSize = 26;  // little-endian 32 bits
constexpr size_t kName = 30;      // 13 bytes, ASCIIZ
}  // namespace block

// DOS result codes of a search.
namespace result {
constexpr int kOk = 0;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kNoMoreFiles = 18;
constexpr int kCriticalBase = 19;  // + the critical-error code
constexpr int kDriveNotReady = 2;  // critical-error codes
constexpr int kGeneralFailure = 12;
}  // namespace result

// The result code for a host error met while reading a directory (19 + the critical-error
// code: drive not ready for a missing medium or device, general failure otherwise).
int critical_result(int host_errno);

// Starts a search for `pattern` (wildcards in its last component; a directory part chooses
// the directory) with DOS search attributes `attr`. Grows `blk` to 43 bytes when shorter and
// writes the first match into it. Returns 0, 2 (nothing matches, empty pattern), 3 (no such
// directory, invalid pattern or drive) or 19 + a critical-error code (21 for the empty
// floppy drives A: and B:).
int find_first(Machine& m, std::string& blk, const std::string& pattern, int attr);

// The next match of the search in `blk`: 0, 18 when there is none, or 19 + a critical code.
int find_next(Machine& m, std::string& blk);

// The host file behind the match in `blk` (its directory and host name, as the search read
// them), so a caller opens what was found without reading the directory again; empty when
// the block holds no match of a search still known.
std::filesystem::path found_path(Machine& m, const std::string& blk);

}  // namespace pc::dos
