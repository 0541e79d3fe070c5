#pragma once
// Whole-file operations on DOS names. Only regular files are read (a symlink is followed to
// one); a file is checked on its open descriptor, and its size against what the caller can
// use, before any of it is read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pc::dos {

// What a whole-file read takes by default: far more than any data file of the pack.
constexpr size_t kMaxFileBytes = 64u << 20;

// Opens the host file `path` for reading when it is a regular file, or a symlink to one;
// a FIFO or device is never waited on. The descriptor (close-on-exec), or -1 with errno
// (EINVAL for something that is not a regular file). `size` gets the file's size.
int open_regular(const std::filesystem::path& path, uint64_t& size);

// The bytes of the DOS file `name` (resolved case-insensitively); RuntimeError 53 when
// missing, 57 when it cannot be read, 7 (out of memory) when it is larger than `max_bytes`.
std::string read_file(const std::string& name, size_t max_bytes = kMaxFileBytes);

// At most the first `max_bytes` of the DOS file `name`, whatever its size; errors as read_file.
std::string read_file_start(const std::string& name, size_t max_bytes);

// Hands the DOS file `name` to `piece` in pieces of at most 64 KB until the file ends or
// `piece` returns false; errors as read_file.
void read_pieces(const std::string& name, const std::function<bool(std::string_view)>& piece);

// Writes `bytes` as the DOS file `name`, replacing the case-insensitive match if any, by the
// safe replacement (platform/files): a failed write, or a signal that ends the program
// meanwhile, leaves the old file untouched and no temporary file. A symlink is written
// through (the link stays) only when its final target is a regular file inside the current
// directory's tree; a link to anything else, a device, FIFO or directory is refused with
// RuntimeError 70, as a file that cannot be created, and nothing changes. Other failures
// throw RuntimeError too; a file-size limit is an ordinary write error.
void replace_file(const std::string& name, const std::string& bytes);

// DOS rename of one file (no wildcards): 0, 2 when `from` is missing, 5 when `to` exists or
// the host refuses. `to` is a name only, created in the directory of `from`. A symlink is
// never renamed.
int rename_file(const std::string& from, const std::string& to);

}  // namespace pc::dos
