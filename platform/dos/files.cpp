#include "platform/dos/files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/names.h"
#include "platform/errors.h"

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

int (*g_fsync)(int) = ::fsync;

// The temporary file of the replacement in progress, for the signal handlers below.
char g_temp[PATH_MAX];
volatile sig_atomic_t g_temp_pending = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void on_ending_signal(int sig, siginfo_t* info, void* context) {
  if (g_temp_pending) {
    g_temp_pending = 0;
    ::unlink(g_temp);  // async-signal-safe
  }
  for (size_t i = 0; i < 3; ++i) {
    if (kEndingSignals[i] != sig) continue;
    const struct sigaction& old = g_previous[i];
    if (old.sa_flags & SA_SIGINFO) {
      old.sa_sigaction(sig, info, context);
    } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      old.sa_handler(sig);
    } else {
      signal(sig, SIG_DFL);
      raise(sig);  // delivered as this handler returns
    }
  }
}

// While a replacement runs, the signals that end the program first remove its temporary file,
// then do what they did before (the terminal guard's restore, or the default end).
class TemporaryCleanup {
 public:
  explicit TemporaryCleanup(const std::string& tmp) {
    std::memcpy(g_temp, tmp.c_str(), tmp.size() + 1);
    for (size_t i = 0; i < 3; ++i) {
      sigaction(kEndingSignals[i], nullptr, &g_previous[i]);
      hooked_[i] = g_previous[i].sa_handler != SIG_IGN || (g_previous[i].sa_flags & SA_SIGINFO);
      if (!hooked_[i]) continue;
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_sigaction = on_ending_signal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_SIGINFO | SA_RESTART | (g_previous[i].sa_flags & SA_ONSTACK);
      sigaction(kEndingSignals[i], &sa, nullptr);
    }
  }
  ~TemporaryCleanup() {
    for (size_t i = 0; i < 3; ++i)
      if (hooked_[i]) sigaction(kEndingSignals[i], &g_previous[i], nullptr);
    g_temp_pending = 0;
  }
  TemporaryCleanup(const TemporaryCleanup&) = delete;
  TemporaryCleanup& operator=(const TemporaryCleanup&) = delete;

 private:
  bool hooked_[3] = {};
};

// Where a replacement really writes: a symlink's target, so the link stays.
std::filesystem::path real_location(const std::filesystem::path& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(target, ec);
  return ec ? target : real;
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

namespace testing {
void set_fsync(int (*fn)(int)) { g_fsync = fn ? fn : ::fsync; }
}  // namespace testing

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

bool write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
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
  // A size limit must fail the write, not end the program with the temporary file left.
  ::signal(SIGXFSZ, SIG_IGN);
  std::filesystem::path target = real_location(name_for_create(name));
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
  if (tmp.size() >= sizeof g_temp) fail(ENAMETOOLONG, "cannot write", target);
  int e = 0;
  {
    TemporaryCleanup cleanup(tmp);
    // mkstemp fills in the name where the handlers look for it.
    g_temp_pending = 1;
    int fd = ::mkstemp(g_temp);
    if (fd < 0) {
      e = errno;
      g_temp_pending = 0;
      fail(e, "cannot create a temporary file for", target);
    }
    tmp = g_temp;
    if (!write_all(fd, bytes) || ::fchmod(fd, mode) != 0 || g_fsync(fd) != 0) e = errno ? errno : EIO;
    if (::close(fd) != 0 && !e) e = errno;
    if (!e && ::rename(tmp.c_str(), target.c_str()) != 0) e = errno;
    if (e) ::unlink(tmp.c_str());
  }
  if (e) fail(e, "cannot write", target);
  // The rename itself lasts only once the directory is on disk too.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    if (g_fsync(dfd) != 0 && errno != EINVAL && errno != EROFS) e = errno;
    ::close(dfd);
  }
  if (e) fail(e, "cannot flush the directory of", target);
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
