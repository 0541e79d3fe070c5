#include "platform/terminal/tty_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "platform/process/endings.h"

namespace pc::tty_guard {

// Alternate screen, no auto-wrap, normal cursor keys, cursor hidden. The keypad goes to
// application mode (in numeric mode some terminals send editing keys as bare sequences that
// collide with F1), and Alt sends ESC before the key instead of setting the 8th bit.
const char kEnterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?1l\x1b=\x1b[?1036h\x1b[?25l";
// Leaving: the colours reset, the keypad and Alt back, the normal screen; then the cursor
// shown and wrap on again. A screen left on purpose (finish) is written between the two.
#define QPACK_LEAVE_SCREEN "\x1b[0m\x1b>\x1b[?1036l\x1b[?1049l"
#define QPACK_LEAVE_CURSOR "\x1b[?25h\x1b[?7h"
const char kLeaveScreen[] = QPACK_LEAVE_SCREEN;
const char kLeaveCursor[] = QPACK_LEAVE_CURSOR;
const char kLeaveSequence[] = QPACK_LEAVE_SCREEN QPACK_LEAVE_CURSOR;
#undef QPACK_LEAVE_SCREEN
#undef QPACK_LEAVE_CURSOR

// Each taken mode, and what the leave sequence leaves it at (1 set, 2 reset).
namespace {
struct TakenMode {
  int number;
  int after_leave;
};
constexpr TakenMode kModes[] = {{1, 2}, {7, 1}, {25, 1}, {66, 2}, {1036, 2}, {1049, 2}};
}  // namespace

std::string mode_query() {
  std::string q;
  for (const TakenMode& m : kModes) q += "\x1b[?" + std::to_string(m.number) + "$p";
  return q;
}

std::string mode_restore(const std::map<int, int>& reported) {
  std::string out;
  for (const TakenMode& m : kModes) {
    auto it = reported.find(m.number);
    if (it == reported.end() || (it->second != 1 && it->second != 2) || it->second == m.after_leave) continue;
    bool on = it->second == 1;
    // The keypad has its own pair of sequences (DECKPAM / DECKPNM).
    if (m.number == 66)
      out += on ? "\x1b=" : "\x1b>";
    else
      out += "\x1b[?" + std::to_string(m.number) + (on ? "h" : "l");
  }
  return out;
}

namespace {

volatile sig_atomic_t g_fd = -1;
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_resized = 0;
termios g_saved;
termios g_raw_settings;
int g_wake[2] = {-1, -1};
const char* volatile g_enter = kEnterSequence;
const char* volatile g_leave = kLeaveSequence;
bool g_installed = false;
bool g_tstp_ignored = false;
char g_enter_extra[1024];
char g_leave_extra[1024];

void put(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// The byte goes first: take_resized() drains the pipe only when it sees the flag, so a
// byte is never left behind to wake every poll at once.
void wake() {
  if (g_wake[1] >= 0) {
    int e = errno;
    ssize_t w = write(g_wake[1], "w", 1);
    (void)w;
    errno = e;
  }
  g_resized = 1;
}

void handle(int sig, void (*fn)(int));

void take_back() {
  if (g_fd < 0) return;
  tcsetattr(g_fd, TCSANOW, &g_raw_settings);
  put(g_fd, g_enter);
  put(g_fd, g_enter_extra);
  g_raw = 1;
}

// On ending: the terminal given back, also where a child had it and may have left it raw.
void restore_on_ending() {
  if (g_child && g_fd >= 0) g_raw = 1;
  restore_now();
}

void on_stop(int) {
  int e = errno;
  bool was_raw = g_raw;
  restore_now();
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  // Stops here until continued; without a job-control shell the kernel drops the stop and
  // this returns at once. Either way the program runs on with the terminal taken back.
  raise(SIGTSTP);
  handle(SIGTSTP, on_stop);
  if (was_raw) take_back();
  wake();
  errno = e;
}

void on_cont(int) {
  int e = errno;
  // Stopped by SIGSTOP, not through on_stop: the shell may have set its own modes meanwhile.
  if (g_raw && g_fd >= 0) tcsetattr(g_fd, TCSANOW, &g_raw_settings);
  wake();
  errno = e;
}

void on_winch(int) { wake(); }

void handle(int sig, void (*fn)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_ONSTACK;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void install() {
  if (g_installed) return;
  g_installed = true;
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  process::install();
  process::on_ending(restore_on_ending);
  struct sigaction tstp;
  sigaction(SIGTSTP, nullptr, &tstp);
  g_tstp_ignored = tstp.sa_handler == SIG_IGN;
  if (!g_tstp_ignored) handle(SIGTSTP, on_stop);
  handle(SIGCONT, on_cont);
  handle(SIGWINCH, on_winch);
}

void set_raw(int fd, const termios& saved, const termios& raw) {
  g_saved = saved;
  g_raw_settings = raw;
  g_fd = fd;
  g_raw = 1;
}

void clear_raw() { g_raw = 0; }

void restore_now() {
  if (!g_raw || g_fd < 0) return;
  g_raw = 0;
  put(g_fd, g_leave);
  put(g_fd, g_leave_extra);
  tcsetattr(g_fd, TCSADRAIN, &g_saved);
}

void use_sequences(const char* enter, const char* leave) {
  g_enter = enter;
  g_leave = leave;
}

void set_extra_sequences(const char* enter, const char* leave) {
  // The handlers read these: no signal may land halfway through the copy.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  std::snprintf(g_enter_extra, sizeof g_enter_extra, "%s", enter);
  std::snprintf(g_leave_extra, sizeof g_leave_extra, "%s", leave);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Asked each time the terminal is taken: the shell that started us may have gone since.
bool can_stop() { return !g_tstp_ignored && !process_group_orphaned(); }

namespace {
// The parent, process group and session of a process, from /proc.
bool read_stat(long pid, long& ppid, long& pgrp, long& sid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* after_name = std::strrchr(buf, ')');  // the name may hold spaces and parentheses
  return after_name && std::sscanf(after_name + 1, " %*c %ld %ld %ld", &ppid, &pgrp, &sid) == 3;
}
}  // namespace

bool process_group_orphaned() {
  const long group = getpgrp();
  const long session = getsid(0);
  // Up the line of parents within the group: one outside it but in the session can continue us.
  long pid = getpid();
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    long ppid = 0, pgrp = 0, sid = 0;
    if (!read_stat(pid, ppid, pgrp, sid) || pgrp != group) return false;  // cannot tell: assume a shell
    long pp_ppid = 0, pp_pgrp = 0, pp_sid = 0;
    if (ppid <= 0 || !read_stat(ppid, pp_ppid, pp_pgrp, pp_sid)) return true;
    if (pp_pgrp != group) return pp_sid != session;
    pid = ppid;
  }
  return true;
}

void set_child_running(bool running) { g_child = running ? 1 : 0; }

int wake_fd() { return g_wake[0]; }

// Asked before every frame: without a signal it costs no system call.
bool take_resized() {
  if (!g_resized) return false;
  g_resized = 0;
  if (g_wake[0] >= 0) {
    char buf[64];
    while (read(g_wake[0], buf, sizeof buf) > 0) {}
  }
  return true;
}

}  // namespace pc::tty_guard
