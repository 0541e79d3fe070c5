#include "picview/tty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/terminal/tty_guard.h"

namespace picview {

namespace {

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// Kitty images are deleted explicitly; other terminals ignore the sequence.
constexpr char kLeave[] = "\x1b_Ga=d\x1b\\\x1b[0m\x1b[2J\x1b[?25h\x1b[?1049l";

}  // namespace

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TtySession::TtySession() {
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct termios saved;
  if (tcgetattr(fd_, &saved) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // The machine's guard gives the terminal back on every signal that ends us (and around a
  // stop); it writes the viewer's own sequences.
  pc::tty_guard::use_sequences(kEnter, kLeave);
  pc::tty_guard::install();
  struct termios raw = saved;
  raw.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  pc::tty_guard::set_raw(fd_, saved, raw);
  tcsetattr(fd_, TCSANOW, &raw);
  raw_ = true;
  write(kEnter);
}

TtySession::~TtySession() { restore(); }

void TtySession::restore() {
  if (fd_ < 0) return;
  if (raw_) {
    pc::tty_guard::restore_now();
    // Keys pressed meanwhile are not left for the program that started us.
    tcflush(fd_, TCIFLUSH);
  }
  raw_ = false;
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
  // A resize wakes the wait through the guard's pipe.
  struct pollfd p[2] = {{fd_, POLLIN, 0}, {pc::tty_guard::wake_fd(), POLLIN, 0}};
  int r = poll(p, 2, timeout_ms);
  if (r <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return false;
  if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {  // nobody left to press a key
    hung_up_ = true;
    return true;
  }
  char buf[256];
  return ::read(fd_, buf, sizeof buf) > 0;
}

bool TtySession::take_resize() { return pc::tty_guard::take_resized(); }

}  // namespace picview
