#include "platform/files/safe_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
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
// ending hook: a slot is taken, its name filled in, then marked pending.
constexpr int kSlots = 4;
char g_temp[kSlots][PATH_MAX];
std::atomic<int> g_state[kSlots];  // 0 free, 1 taken, 2 pending

void remove_temporaries() {
  for (int i = 0; i < kSlots; ++i)
    if (g_state[i].load() == 2) ::unlink(g_temp[i]);  // async-signal-safe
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

  // Makes the temporary file from the pattern; its descriptor, or -1 with errno.
  int make(const std::string& pattern) {
    if (slot_ < 0) {
      errno = EBUSY;
      return -1;
    }
    if (pattern.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(g_temp[slot_], pattern.c_str(), pattern.size() + 1);
    // mkstemp fills in the name where the hook looks for it; pending first, so a signal
    // right after the file is made still finds it (unlinking a name not yet made is harmless).
    g_state[slot_].store(2);
    int fd = ::mkstemp(g_temp[slot_]);
    if (fd < 0) {
      int e = errno;
      g_state[slot_].store(1);
      errno = e;
    }
    return fd;
  }
  const char* name() const { return g_temp[slot_]; }
  void unlink_now() {
    ::unlink(g_temp[slot_]);
    g_state[slot_].store(1);
  }
  void done() { g_state[slot_].store(1); }

 private:
  int slot_ = -1;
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
    if (::stat(buf, &st) != 0 || !S_ISREG(st.st_mode)) return refused(target, "a link to something that is not a regular file");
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
  mode_t mode = rule.mode;
  struct stat old;
  // Through the link (a link replaced itself gives the new file the default mode).
  if (::lstat(real.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    if (rule.refuse_read_only && (old.st_mode & 0222) == 0) return {EACCES, "read-only file", real};
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  std::filesystem::path dir = real.has_parent_path() ? real.parent_path() : ".";
  TemporarySlot tmp;
  int fd = tmp.make((dir / ("." + real.filename().string() + ".XXXXXX")).string());
  if (fd < 0) return failed(errno, real, "cannot create a temporary file");
  int e = fill(fd);
  if (!e && (::fchmod(fd, mode) != 0 || g_fsync(fd) != 0)) e = errno ? errno : EIO;
  if (::close(fd) != 0 && !e) e = errno;
  if (!e && ::rename(tmp.name(), real.c_str()) != 0) e = errno;
  if (e) {
    tmp.unlink_now();
    return failed(e, real, "cannot write");
  }
  tmp.done();
  // The rename itself lasts only once the directory is on disk too.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    if (g_fsync(dfd) != 0 && errno != EINVAL && errno != EROFS) e = errno;
    ::close(dfd);
  }
  if (e) return failed(e, real, "cannot flush the directory");
  return {0, {}, real};
}

Replaced replace_whole(const std::filesystem::path& target, std::string_view bytes, const ReplaceRule& rule) {
  return replace_whole(target, [bytes](int fd) { return write_all(fd, bytes) ? 0 : (errno ? errno : EIO); }, rule);
}

Replaced replace_whole_stream(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& fill,
                              const ReplaceRule& rule) {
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
