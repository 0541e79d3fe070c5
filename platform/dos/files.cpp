#include "dos/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/names.h"
#include "errors.h"

namespace pc::dos {

namespace {

int error_for(int e) {
  switch (e) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return err::kPermissionDenied;
    case ENOENT:
    case ENOTDIR:
      return err::kPathNotFound;
    default:
      return err::kDeviceIO;
  }
}

[[noreturn]] void fail(int e, const std::string& what, const std::filesystem::path& p) {
  throw RuntimeError(error_for(e), what + " " + p.string() + ": " + std::strerror(e));
}

}  // namespace

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string read_file(const std::string& name) {
  auto path = resolve(name);
  if (!path) throw RuntimeError(err::kFileNotFound, "file not found: " + name);
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno, "cannot open", *path);
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      fail(e, "cannot read", *path);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

void replace_file(const std::string& name, const std::string& bytes) {
  std::filesystem::path target = name_for_create(name);
  mode_t mode = 0666;
  struct stat old;
  bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed) {
    if ((old.st_mode & 0222) == 0) fail(EACCES, "read-only file", target);
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) fail(errno, "cannot create a temporary file for", target);
  int e = 0;
  if (!write_all(fd, bytes) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) e = errno ? errno : EIO;
  if (::close(fd) != 0 && !e) e = errno;
  if (!e && ::rename(tmp.c_str(), target.c_str()) != 0) e = errno;
  if (e) {
    ::unlink(tmp.c_str());
    fail(e, "cannot write", target);
  }
}

int rename_file(const std::string& from, const std::string& to) {
  auto src = resolve(from);
  if (!src) return 2;
  if (!is_valid_83(to)) return 5;
  std::filesystem::path dst = src->parent_path() / to;
  if (resolve(dst.string())) return 5;
  struct stat st;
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
