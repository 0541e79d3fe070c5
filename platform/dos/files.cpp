#include "platform/dos/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/names.h"
#include "platform/files/safe_replace.h"
#include "platform/errors.h"

namespace pc::dos {

namespace {

int error_for(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return err::kPermissionDenied;
    case ENOENT:
    case ENOTDIR: return err::kPathNotFound;
    default: return err::kDeviceIO;
  }
}

[[noreturn]] void fail(int e, const std::string& what, const std::filesystem::path& p) {
  throw RuntimeError(error_for(e), what + " " + p.string() + ": " + std::strerror(e));
}

// Hands the open file to `piece` until it ends, `max_bytes` are read or `piece` returns
// false; closes it.
void read_open(int fd, const std::filesystem::path& path, size_t max_bytes,
               const std::function<bool(std::string_view)>& piece) {
  char buf[65536];
  size_t total = 0;
  while (total < max_bytes) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, max_bytes - total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      fail(e, "cannot read", path);
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (!piece(std::string_view(buf, static_cast<size_t>(n)))) break;
  }
  ::close(fd);
}

// The whole open file, at most `max_bytes` of it.
std::string read_open(int fd, const std::filesystem::path& path, size_t max_bytes) {
  std::string bytes;
  read_open(fd, path, max_bytes, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
  return bytes;
}

int open_dos(const std::string& name, std::filesystem::path& path, uint64_t& size) {
  auto found = resolve(name);
  if (!found) throw RuntimeError(err::kFileNotFound, "file not found: " + name);
  path = *found;
  int fd = open_regular(path, size);
  if (fd < 0) fail(errno, "cannot open", path);
  return fd;
}

}  // namespace

int open_regular(const std::filesystem::path& path, uint64_t& size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  return fd;
}

std::string read_file(const std::string& name, size_t max_bytes) {
  std::filesystem::path path;
  uint64_t size = 0;
  int fd = open_dos(name, path, size);
  if (size > max_bytes) {
    ::close(fd);
    throw RuntimeError(err::kOutOfMemory, "too large to read: " + path.string());
  }
  // One byte more than allowed tells a file that grew since it was checked.
  std::string bytes = read_open(fd, path, max_bytes + 1);
  if (bytes.size() > max_bytes) throw RuntimeError(err::kOutOfMemory, "too large to read: " + path.string());
  return bytes;
}

std::string read_file_start(const std::string& name, size_t max_bytes) {
  std::filesystem::path path;
  uint64_t size = 0;
  int fd = open_dos(name, path, size);
  return read_open(fd, path, max_bytes);
}

void read_pieces(const std::string& name, const std::function<bool(std::string_view)>& piece) {
  std::filesystem::path path;
  uint64_t size = 0;
  int fd = open_dos(name, path, size);
  read_open(fd, path, SIZE_MAX, piece);
}

void replace_file(const std::string& name, const std::string& bytes) {
  // Through a link only to a regular file of the program's own directory tree: a pack comes
  // as an archive, and an archive keeps links to anywhere.
  files::ReplaceRule rule;
  rule.links = files::Links::kThroughLinksInside;
  rule.refuse_read_only = true;
  files::Replaced r = files::replace_whole(name_for_create(name), bytes, rule);
  if (!r) throw RuntimeError(error_for(r.error), r.where.string() + ": " + r.why);
}

int rename_file(const std::string& from, const std::string& to) {
  auto src = resolve(from);
  if (!src) return 2;
  struct stat st;
  if (::lstat(src->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 2;
  if (!is_valid_83(to)) return 5;
  std::filesystem::path dst = src->parent_path() / to;
  if (resolve(dst.string())) return 5;
  if (::lstat(dst.c_str(), &st) == 0) return 5;
  // Never replaces whatever may have appeared under the new name meanwhile.
  if (::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS) {
    if (::link(src->c_str(), dst.c_str()) == 0) {
      ::unlink(src->c_str());
      return 0;
    }
  }
  return 5;
}

}  // namespace pc::dos
