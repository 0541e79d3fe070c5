#pragma once
// Whole-file operations on DOS names.
#include <string>

namespace pc::dos {

// The bytes of the DOS file `name` (resolved case-insensitively); RuntimeError 53 when
// missing, 57 when it cannot be read.
std::string read_file(const std::string& name);

// Writes `bytes` as the DOS file `name`, replacing the case-insensitive match if any: through a
// temporary file in the same directory, flushed and renamed over the old one. On any failure
// the old file is untouched, the temporary file is gone and RuntimeError is thrown.
void replace_file(const std::string& name, const std::string& bytes);

// Writes all of `bytes` to the descriptor, across short writes and interrupts; false when
// a write fails.
bool write_all(int fd, const std::string& bytes);

// DOS rename of one file (no wildcards): 0, 2 when `from` is missing, 5 when `to` exists or
// the host refuses. `to` is a name only, created in the directory of `from`.
int rename_file(const std::string& from, const std::string& to);

}  // namespace pc::dos
