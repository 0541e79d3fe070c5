#include "terminal/tty_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace pc::tty_guard {

// Alternate screen, no auto-wrap, normal cursor keys, cursor hidden. The keypad goes to
// application mode (in numeric mode some terminals send editing keys as bare sequences that
// collide with F1), and Alt sends ESC before the key instead of setting the 8th bit.
const char kEnterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?1l\x1b=\x1b[?1036h\x1b[?25l";
const char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b>\x1b[?1036l\x1b[?1049l";

namespace {

volatile sig_atomic_t g_fd = -1;
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_stopped_raw = 0;
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_resized = 0;
termios g_saved;
termios g_raw_settings;
int g_wake[2] = {-1, -1};
bool g_installed = false;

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

void wake() {
  g_resized = 1;
  if (g_wake[1] >= 0) {
    int e = errno;
    ssize_t w = write(g_wake[1], "w", 1);
    (void)w;
    errno = e;
  }
}

void on_fatal(int sig) {
  if ((sig == SIGINT || sig == SIGQUIT) && g_child) return;
  restore_now();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_stop(int) {
  int e = errno;
  g_stopped_raw = g_raw;
  restore_now();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  errno = e;
}

void on_cont(int) {
  int e = errno;
  signal(SIGTSTP, on_stop);
  if (g_stopped_raw && g_fd >= 0) {
    tcsetattr(g_fd, TCSANOW, &g_raw_settings);
    put(g_fd, kEnterSequence);
    g_raw = 1;
    g_stopped_raw = 0;
  }
  wake();
  errno = e;
}

void on_winch(int) { wake(); }

void handle(int sig, void (*fn)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void install() {
  if (g_installed) return;
  g_installed = true;
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    // A signal ignored by whoever started us stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    handle(sig, on_fatal);
  }
  handle(SIGTSTP, on_stop);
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
  put(g_fd, kLeaveSequence);
  tcsetattr(g_fd, TCSADRAIN, &g_saved);
}

void set_child_running(bool running) { g_child = running ? 1 : 0; }

int wake_fd() { return g_wake[0]; }

bool take_resized() {
  if (g_wake[0] >= 0) {
    char buf[64];
    while (read(g_wake[0], buf, sizeof buf) > 0) {
    }
  }
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace pc::tty_guard
