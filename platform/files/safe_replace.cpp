#include "platform/files/safe_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/process/endings.h"

namespace pc::files {

namespace {

int (*g_fsync)(int) = ::fsync;

// The temporary files of the replacements under way (one a thread at most), for the
// ending hook: a slot is taken, then marked pending with its directory and name once the
// file is made.
constexpr int kSlots = 4;
char g_temp[kSlots][NAME_MAX + 1];
int g_dir[kSlots];
std::atomic<int> g_state[kSlots];  // 0 free, 1 taken, 2 pending

void remove_temporaries() {
  for (int i = 0; i < kSlots; ++i)
    if (g_state[i].load() == 2) ::unlinkat(g_dir[i], g_temp[i], 0);  // async-signal-safe
}

// A slot for the temporary file of one replacement, given back when it ends.
class TemporarySlot {
 public:
  TemporarySlot() {
    static const bool hooked = [] {
      process::install();
      process::on_ending(remove_temporaries);
      return true;
    }();
    (void)hooked;
    for (int i = 0; i < kSlots && slot_ < 0; ++i) {
      int free = 0;
      if (g_state[i].compare_exchange_strong(free, 1)) slot_ = i;
    }
  }
  ~TemporarySlot() {
    if (slot_ >= 0) g_state[slot_].store(0);
  }
  TemporarySlot(const TemporarySlot&) = delete;
  TemporarySlot& operator=(const TemporarySlot&) = delete;

  // Makes the temporary file "." + `base` + a random tail in the directory `dir`; its
  // descriptor, or -1 with errno.
  int make(int dir, const std::string& base) {
    if (slot_ < 0) {
      errno = EBUSY;
      return -1;
    }
    std::string stem = "." + base + ".";
    if (stem.size() + 6 > NAME_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    static std::atomic<unsigned long> serial{0};
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      unsigned long v = static_cast<unsigned long>(ts.tv_nsec) ^
                        (static_cast<unsigned long>(::getpid()) << 20) ^ (serial.fetch_add(1) * 2654435761u);
      std::string name = stem;
      for (int i = 0; i < 6; ++i, v /= 62) name += digits[v % 62];
      // Made and marked pending with ending signals held, so an ending between the two
      // still finds it, and never takes a name that was someone else's.
      sigset_t before;
      process::block_endings(&before);
      int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      int e = errno;
      if (fd >= 0) {
        std::memcpy(g_temp[slot_], name.c_str(), name.size() + 1);
        g_dir[slot_] = dir;
        g_state[slot_].store(2);
      }
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      if (fd >= 0 || e != EEXIST) {
        errno = e;
        return fd;
      }
    }
    errno = EEXIST;
    return -1;
  }
  const char* name() const { return g_temp[slot_]; }
  void unlink_now() {
    ::unlinkat(g_dir[slot_], g_temp[slot_], 0);
    g_state[slot_].store(1);
  }
  void done() { g_state[slot_].store(1); }

 private:
  int slot_ = -1;
};

// An open directory, closed when it goes.
struct Directory {
  int fd = -1;
  ~Directory() {
    if (fd >= 0) ::close(fd);
  }
};

Replaced refused(const std::filesystem::path& where, const char* why) { return {EACCES, why, where}; }
Replaced failed(int e, const std::filesystem::path& where, const std::string& step) {
  return {e, step + ": " + std::strerror(e), where};
}

bool inside(const std::filesystem::path& real, const std::filesystem::path& tree) {
  std::string t = tree.string();
  if (!t.empty() && t.back() != '/') t += '/';
  return real.string().compare(0, t.size(), t) == 0;
}

// Where the replacement writes, or a refusal: a regular file (or none yet) named directly,
// or, through links, the final target when the rule allows it.
Replaced locate(const std::filesystem::path& target, const ReplaceRule& rule, std::filesystem::path& real) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return failed(errno, target, "cannot look at");
    real = target;  // a new file
  } else if (S_ISREG(st.st_mode)) {
    real = target;
  } else if (!S_ISLNK(st.st_mode)) {
    return refused(target, "not a regular file");
  } else if (rule.links == Links::kReplaceTheLink) {
    real = target;  // the rename replaces the link itself
    return {};
  } else {
    char buf[PATH_MAX];
    if (!::realpath(target.c_str(), buf)) return refused(target, "a link that leads to no file");
    real = buf;
    if (::stat(buf, &st) != 0 || !S_ISREG(st.st_mode))
      return refused(target, "a link to something that is not a regular file");
  }
  if (rule.links != Links::kThroughLinksInside) return {};
  // The file's real directory must lie in the tree, whatever the links on the way.
  char dir[PATH_MAX], top[PATH_MAX];
  std::filesystem::path parent = real.has_parent_path() ? real.parent_path() : ".";
  if (!::realpath(parent.c_str(), dir)) return failed(errno, target, "cannot write");
  std::filesystem::path tree = rule.tree.empty() ? "." : rule.tree;
  if (!::realpath(tree.c_str(), top)) return failed(errno, target, "cannot write");
  real = std::filesystem::path(dir) / real.filename();
  if (!inside(real, top)) return refused(target, "a link that leads out of its directory");
  return {};
}

// Whether the opened directory is still the one the check found inside the tree: the path
// resolved again must lie inside and name this very directory.
bool still_inside(int dir_fd, const std::filesystem::path& dir, const ReplaceRule& rule) {
  char now[PATH_MAX], top[PATH_MAX];
  std::filesystem::path tree = rule.tree.empty() ? "." : rule.tree;
  struct stat opened, named;
  return ::realpath(dir.c_str(), now) && ::realpath(tree.c_str(), top) &&
         inside(std::filesystem::path(now) / "x", top) && ::fstat(dir_fd, &opened) == 0 &&
         ::stat(now, &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

namespace testing {
void set_fsync(int (*fn)(int)) { g_fsync = fn ? fn : ::fsync; }
}  // namespace testing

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

Replaced replace_whole(const std::filesystem::path& target, const std::function<int(int)>& fill,
                       const ReplaceRule& rule) {
  // A size limit must fail the write, not end the program with the temporary file left.
  ::signal(SIGXFSZ, SIG_IGN);
  std::filesystem::path real;
  if (Replaced r = locate(target, rule, real); !r) return r;
  // From here on the directory is the one opened: a directory on the way swapped for a link
  // after the check cannot move the file somewhere else.
  std::filesystem::path dir = real.has_parent_path() ? real.parent_path() : ".";
  std::string name = real.filename().string();
  Directory d;
  d.fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd < 0) return failed(errno, real, "cannot write");
  if (rule.links == Links::kThroughLinksInside && !still_inside(d.fd, dir, rule))
    return refused(target, "a directory that moved out of the tree");
  mode_t mode = rule.mode;
  struct stat old;
  if (::fstatat(d.fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(old.st_mode) && rule.links == Links::kReplaceTheLink) {
      old.st_mode = 0;  // the link itself is replaced: the new file gets the default mode
    } else if (!S_ISREG(old.st_mode)) {
      return refused(target, "not a regular file");
    }
  } else if (errno != ENOENT) {
    return failed(errno, real, "cannot look at");
  } else {
    old.st_mode = 0;
  }
  if (S_ISREG(old.st_mode)) {
    if (rule.refuse_read_only && (old.st_mode & 0222) == 0) return {EACCES, "read-only file", real};
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  TemporarySlot tmp;
  int fd = tmp.make(d.fd, name);
  if (fd < 0) return failed(errno, real, "cannot create a temporary file");
  int e = fill(fd);
  if (!e && (::fchmod(fd, mode) != 0 || g_fsync(fd) != 0)) e = errno ? errno : EIO;
  if (::close(fd) != 0 && !e) e = errno;
  if (!e && ::renameat(d.fd, tmp.name(), d.fd, name.c_str()) != 0) e = errno;
  if (e) {
    tmp.unlink_now();
    return failed(e, real, "cannot write");
  }
  tmp.done();
  // The rename itself lasts only once the directory is on disk too.
  if (g_fsync(d.fd) != 0 && errno != EINVAL && errno != EROFS)
    return failed(errno, real, "cannot flush the directory");
  return {0, {}, real};
}

Replaced replace_whole(const std::filesystem::path& target, std::string_view bytes, const ReplaceRule& rule) {
  return replace_whole(
      target, [bytes](int fd) { return write_all(fd, bytes) ? 0 : (errno ? errno : EIO); }, rule);
}

Replaced replace_whole_stream(const std::filesystem::path& target,
                              const std::function<bool(std::FILE*)>& fill, const ReplaceRule& rule) {
  return replace_whole(
      target,
      [&](int fd) {
        // A stream on a copy of the descriptor: closing it leaves the file open to be flushed.
        int copy = ::dup(fd);
        std::FILE* f = copy < 0 ? nullptr : ::fdopen(copy, "wb");
        if (!f) {
          int e = errno ? errno : EIO;
          if (copy >= 0) ::close(copy);
          return e;
        }
        errno = 0;
        bool ok = fill(f);
        int e = ok ? 0 : (errno ? errno : EIO);
        if (std::fclose(f) != 0 && !e) e = errno ? errno : EIO;
        return e;
      },
      rule);
}

}  // namespace pc::files
