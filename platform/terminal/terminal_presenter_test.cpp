// The presenter on a real pseudo-terminal: what it does to the terminal's settings, what it
// reads, and that it waits without spinning.
#include "terminal/terminal_presenter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "screen/video_memory.h"
#include "terminal/tty_guard.h"

namespace pc {
namespace {

class Pty {
 public:
  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    path = ttyname(slave);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // Everything the program wrote so far.
  std::string drain() {
    std::string out;
    char buf[65536];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 20) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  termios settings() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  int master = -1, slave = -1;
  std::string path;
};

TEST(TerminalPresenter, TakesTheTerminalAtTheFirstFrameAndGivesItBack) {
  Pty pty;
  termios before = pty.settings();
  ASSERT_TRUE(before.c_lflag & ECHO);
  VideoMemory s;
  s.clear(0x07);
  s.put(0, 0, 'H', 0x1F);
  {
    TerminalPresenter tty(pty.path);
    EXPECT_EQ(pty.drain(), "");  // nothing before the first frame
    tty.show(s, 0);
    std::string first = pty.drain();
    EXPECT_NE(first.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(first.find("\x1b[?7l"), std::string::npos);
    EXPECT_NE(first.find("\x1b="), std::string::npos);  // keypad application mode
    EXPECT_NE(first.find("\x1b[?1036h"), std::string::npos);  // Alt sends ESC
    EXPECT_NE(first.find('H'), std::string::npos);
    termios raw = pty.settings();
    EXPECT_FALSE(raw.c_lflag & ECHO);
    EXPECT_FALSE(raw.c_lflag & ICANON);
    EXPECT_FALSE(raw.c_iflag & ICRNL);
    EXPECT_TRUE(raw.c_lflag & ISIG);

    // Around a child: the normal settings, then a full repaint.
    tty.suspend();
    std::string left = pty.drain();
    EXPECT_NE(left.find("\x1b[?1049l"), std::string::npos);
    EXPECT_NE(left.find("\x1b>"), std::string::npos);
    EXPECT_NE(left.find("\x1b[?1036l"), std::string::npos);
    EXPECT_TRUE(pty.settings().c_lflag & ECHO);
    termios child = pty.settings();  // a child that leaves echo off behind
    child.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    tcsetattr(pty.slave, TCSANOW, &child);
    tty.show(s, 0);  // shown frames wait for the terminal to come back
    EXPECT_EQ(pty.drain(), "");
    tty.resume();
    tty.show(s, 0);
    std::string again = pty.drain();
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(again.find('H'), std::string::npos);
    EXPECT_FALSE(pty.settings().c_lflag & ECHO);

    // The final screen stays on the normal screen.
    s.put(0, 1, 'i', 0x1F);
    s.cursor_row = 0;
    tty.finish(s);
    std::string end = pty.drain();
    size_t leave = end.find("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos);
    EXPECT_NE(end.find("\x1b>"), std::string::npos);
    EXPECT_NE(end.find("\x1b[?1036l"), std::string::npos);
    EXPECT_NE(end.find("Hi", leave), std::string::npos);
  }
  termios after = pty.settings();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(TerminalPresenter, ReadsKeysAndWaitsWithoutSpinning) {
  Pty pty;
  VideoMemory s;
  TerminalPresenter tty(pty.path);
  tty.show(s, 0);
  pty.drain();
  auto read_keys = [&](size_t n) {
    std::vector<std::string> got;
    for (int i = 0; i < 50 && got.size() < n; ++i) {
      for (auto& k : tty.wait_keys(100000, true)) got.push_back(k);
    }
    return got;
  };
  ASSERT_EQ(write(pty.master, "\x1b[A\r", 4), 4);
  EXPECT_EQ(read_keys(2), (std::vector<std::string>{std::string("\0H", 2), "\r"}));  // CR stays CR
  // A lone ESC becomes Esc once no sequence followed it.
  ASSERT_EQ(write(pty.master, "\x1b", 1), 1);
  EXPECT_EQ(read_keys(1), std::vector<std::string>{"\x1b"});

  rusage r0{}, r1{};
  getrusage(RUSAGE_SELF, &r0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(tty.wait_keys(300000, true).empty());
  auto waited = std::chrono::steady_clock::now() - t0;
  getrusage(RUSAGE_SELF, &r1);
  EXPECT_GE(waited, std::chrono::milliseconds(290));
  double cpu = (r1.ru_utime.tv_sec - r0.ru_utime.tv_sec + r1.ru_stime.tv_sec - r0.ru_stime.tv_sec) +
               (r1.ru_utime.tv_usec - r0.ru_utime.tv_usec + r1.ru_stime.tv_usec - r0.ru_stime.tv_usec) / 1e6;
  EXPECT_LT(cpu, 0.1);
  tty.restore();
}

TEST(TerminalPresenter, ResizeRepaintsAndBlinkAsksForRedraws) {
  Pty pty;
  VideoMemory s;
  s.put(5, 5, 'X', 0x8E);  // blinking
  TerminalPresenter tty(pty.path);
  EXPECT_EQ(tty.next_redraw_us(0), -1);
  tty.show(s, 0);
  pty.drain();
  EXPECT_EQ(tty.next_redraw_us(100000), TerminalPresenter::kBlinkHalfUs - 100000);
  tty.show(s, TerminalPresenter::kBlinkHalfUs);  // off phase: the X goes
  EXPECT_EQ(pty.drain().find('X'), std::string::npos);

  // SIGWINCH reaches this process only when the pty is its controlling terminal; raising it
  // stands in for that here.
  auto resize = [&](int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
    raise(SIGWINCH);
    tty.show(s, 0);
  };
  resize(20, 70);
  EXPECT_NE(pty.drain().find("80 x 25"), std::string::npos);
  resize(30, 100);
  std::string repaint = pty.drain();
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find('X'), std::string::npos);
  tty.restore();
}

}  // namespace
}  // namespace pc
