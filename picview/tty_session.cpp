#include "tty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>

namespace picview {

namespace {

// What the signal handler needs to put the terminal back.
int g_fd = -1;
struct termios g_saved;
volatile sig_atomic_t g_resized = 0;

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// Kitty images are deleted explicitly; other terminals ignore the sequence.
constexpr char kLeave[] = "\x1b_Ga=d\x1b\\\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";

void RestoreRaw() {
  if (g_fd < 0) return;
  ssize_t ignored = ::write(g_fd, kLeave, sizeof kLeave - 1);
  (void)ignored;
  tcsetattr(g_fd, TCSAFLUSH, &g_saved);
}

void OnSignal(int sig) {
  RestoreRaw();
  _exit(128 + sig);
}

void OnResize(int) { g_resized = 1; }

}  // namespace

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TtySession::TtySession() {
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (tcgetattr(fd_, &g_saved) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  g_fd = fd_;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &sa, nullptr);
  struct sigaction wa {};
  wa.sa_handler = OnResize;
  sigemptyset(&wa.sa_mask);
  sigaction(SIGWINCH, &wa, nullptr);

  struct termios raw = g_saved;
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
  raw_ = true;
  write(kEnter);
}

TtySession::~TtySession() { restore(); }

void TtySession::restore() {
  if (fd_ < 0) return;
  if (raw_) RestoreRaw();
  raw_ = false;
  g_fd = -1;
  ::close(fd_);
  fd_ = -1;
}

Geometry TtySession::geometry() const {
  Geometry g;
  struct winsize ws {};
  if (fd_ >= 0 && ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    g.cols = ws.ws_col;
    g.rows = ws.ws_row;
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
      g.cell_w = ws.ws_xpixel / ws.ws_col;
      g.cell_h = ws.ws_ypixel / ws.ws_row;
    }
  }
  return g;
}

void TtySession::write(const std::string& bytes) const {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

bool TtySession::read_some(int timeout_ms) {
  struct pollfd p {fd_, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {  // nobody left to press a key
    hung_up_ = true;
    return true;
  }
  char buf[256];
  return ::read(fd_, buf, sizeof buf) > 0;
}

bool TtySession::take_resize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace picview
