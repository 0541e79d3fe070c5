// The presenter on a real pseudo-terminal: what it does to the terminal's settings, what it
// reads, and that it waits without spinning.
#include "platform/terminal/terminal_presenter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <vector>
#include <thread>

#include "platform/errors.h"
#include "platform/process/child.h"
#include "platform/process/endings.h"
#include "platform/screen/video_memory.h"
#include "platform/terminal/term_probe.h"
#include "platform/terminal/tty_guard.h"

namespace pc {
namespace {

// The variables the presenter reads about the terminal, set for one test.
class TermVars {
 public:
  explicit TermVars(const char* term, const char* colorterm = nullptr, const char* sty = nullptr) {
    set("TERM", term);
    set("COLORTERM", colorterm);
    set("STY", sty);
    set("TMUX", nullptr);
    set("QPACK_COLOURS", nullptr);
  }
  ~TermVars() {
    for (auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }

 private:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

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
  // The terminal's size, as its emulator sets it (the SIGWINCH is the caller's).
  void resize(int rows, int cols) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    EXPECT_EQ(ioctl(master, TIOCSWINSZ, &ws), 0);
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
  TermVars vars("xterm-256color", "truecolor");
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
    EXPECT_NE(first.find("\x1b="), std::string::npos);        // keypad application mode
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

// The way a program runs a child: the presenter gives the terminal away, the child sets it
// raw and dies of the signal passed on to it without putting it back. The parent, ending by
// the signal once it has waited for the child, gives the user's settings back.
TEST(TerminalPresenter, ASignalWhileAChildHasTheTerminalEndsBothAndGivesItBack) {
  TermVars vars("xterm-256color", "truecolor");
  Pty pty;
  pid_t pid = fork();
  if (pid == 0) {
    tty_guard::install();
    VideoMemory s;
    s.clear(0x07);
    TerminalPresenter tty(pty.path);
    tty.show(s, 0);
    tty.suspend();
    int fd = pty.slave;
    pid_t child = process::start_child([fd] {
      termios raw{};
      tcgetattr(fd, &raw);
      cfmakeraw(&raw);
      tcsetattr(fd, TCSANOW, &raw);
      for (;;) pause();
    });
    for (termios now{}; tcgetattr(fd, &now) == 0 && (now.c_lflag & ECHO);) usleep(1000);
    kill(getpid(), SIGTERM);
    int ws = 0;
    process::child_ended(child, true, &ws);
    if (!WIFSIGNALED(ws) || WTERMSIG(ws) != SIGTERM || process::held_signal() != SIGTERM) _exit(1);
    process::end_if_signalled();
    _exit(2);
  }
  int ws = 0;
  while (waitpid(pid, &ws, WNOHANG) == 0) pty.drain();
  ASSERT_TRUE(WIFSIGNALED(ws)) << "exit " << WEXITSTATUS(ws);
  EXPECT_EQ(WTERMSIG(ws), SIGTERM);
  EXPECT_TRUE(pty.settings().c_lflag & ECHO);
  EXPECT_TRUE(pty.settings().c_lflag & ICANON);
}

TEST(TerminalPresenter, ReadsKeysAndWaitsWithoutSpinning) {
  TermVars vars("xterm-256color", "truecolor");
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

// Looks that follow an empty one closely are answered from memory: a key typed meanwhile is
// still found by a later look, and a resize taken leaves nothing to wake the next wait.
TEST(TerminalPresenter, QuickLooksLoseNoKeyAndATakenResizeLeavesTheWaitQuiet) {
  TermVars vars("xterm-256color", "truecolor");
  Pty pty;
  VideoMemory s;
  TerminalPresenter tty(pty.path);
  tty.show(s, 0);
  pty.drain();
  EXPECT_TRUE(tty.wait_keys(0, true).empty());
  ASSERT_EQ(write(pty.master, "k", 1), 1);
  std::vector<std::string> got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.empty() && std::chrono::steady_clock::now() < deadline) got = tty.wait_keys(0, true);
  EXPECT_EQ(got, std::vector<std::string>{"k"});

  raise(SIGWINCH);
  tty.show(s, 0);
  pollfd wake{tty_guard::wake_fd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 0), 0);
  EXPECT_FALSE(tty_guard::take_resized());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(tty.wait_keys(200000, true).empty());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
  tty.restore();
}

TEST(TerminalPresenter, ResizeRepaintsAndBlinkAsksForRedraws) {
  TermVars vars("xterm-256color", "truecolor");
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
    pty.resize(rows, cols);
    raise(SIGWINCH);
    tty.show(s, 0);
  };
  resize(20, 70);
  std::string small = pty.drain();
  EXPECT_NE(small.find("\x1b[8;25;80t"), std::string::npos);  // asked once to grow
  EXPECT_NE(small.find("This terminal is 70 x 20; the pack needs 80 x 25"), std::string::npos);
  resize(21, 70);
  EXPECT_EQ(pty.drain().find("\x1b[8;"), std::string::npos);
  resize(30, 100);
  std::string repaint = pty.drain();
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(repaint.find('X'), std::string::npos);
  tty.restore();
}

TEST(TerminalPresenter, RefusesATerminalThatCannotMoveTheCursorUntouched) {
  TermVars vars("dumb");
  Pty pty;
  termios before = pty.settings();
  VideoMemory s;
  TerminalPresenter tty(pty.path);
  EXPECT_THROW(tty.show(s, 0), RuntimeError);
  EXPECT_NE(tty.failure().find("TERM=dumb"), std::string::npos);
  EXPECT_EQ(tty.failure().find('\n'), std::string::npos);
  EXPECT_EQ(pty.drain(), "");
  EXPECT_EQ(pty.settings().c_lflag, before.c_lflag);
}

// A terminal emulator on the other side of the pty: answers the queries when it sees the
// device attributes request, with a key typed in between.
class Answering {
 public:
  // seen: where to keep what the program wrote up to the request (optional).
  Answering(int master, const std::string& answers, std::string* seen_out = nullptr)
      : thread_([=] {
          std::string seen;
          char buf[4096];
          pollfd p{master, POLLIN, 0};
          while (seen.find("\x1b[c") == std::string::npos && poll(&p, 1, 5000) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return;
            seen.append(buf, static_cast<size_t>(n));
          }
          if (seen_out) *seen_out = seen;
          ssize_t w = write(master, answers.data(), answers.size());
          (void)w;
        }) {}
  ~Answering() { thread_.join(); }

 private:
  std::thread thread_;
};

TEST(TerminalPresenter, AsksAGenericTerminalAndKeepsTypedKeys) {
  TermVars vars("xterm");
  Pty pty;
  VideoMemory s;
  TerminalPresenter tty(pty.path);
  {
    Answering term(pty.master, "\x1bP1$r0;38:2::12:34:56m\x1b\\a\x1bP0+r524742\x1b\\\x1b[?62;22c");
    tty.show(s, 0);
  }
  EXPECT_EQ(tty.caps().depth, ColourDepth::k24bit);
  EXPECT_EQ(tty.wait_keys(0, true), std::vector<std::string>{"a"});  // the key, none of the answers
  EXPECT_TRUE(tty.wait_keys(0, true).empty());
  tty.restore();
}

// Before changing them the terminal is asked for the modes it takes; every way out puts
// back what it answered, and leaves the rest as it always did.
TEST(TerminalPresenter, ModesGoBackAsTheTerminalReportedThem) {
  TermVars vars("xterm-256color", "truecolor");
  const std::string reported = "\x1b[?1036;1$y\x1b[?25;2$y\x1b[?7;1$y\x1b[?66;0$y\x1b[?1;2$yk\x1b[?62;22c";
  // Alt sent ESC and the cursor was hidden before the run; keypad unknown: as always.
  const std::string put_back = "\x1b[?25l\x1b[?1036h";
  std::string asked;
  auto start = [&](Pty& pty, TerminalPresenter& tty, VideoMemory& s) {
    Answering term(pty.master, reported, &asked);
    tty.show(s, 0);
  };
  {
    Pty pty;
    VideoMemory s;
    TerminalPresenter tty(pty.path);
    start(pty, tty, s);
    EXPECT_EQ(asked, tty_guard::mode_query() + tty_guard::kEnterSequence + kAnswersEndQuery);
    EXPECT_EQ(tty.wait_keys(0, true), std::vector<std::string>{"k"});  // typed amid the answers
    tty.suspend();
    std::string left = pty.drain();
    EXPECT_NE(left.find(std::string(tty_guard::kLeaveSequence) + put_back), std::string::npos) << left;
    tty.resume();
    tty.finish(s);
    std::string end = pty.drain();
    EXPECT_NE(end.find(std::string(tty_guard::kLeaveCursor) + put_back), std::string::npos) << end;
  }
  {
    Pty pty;
    VideoMemory s;
    TerminalPresenter tty(pty.path);
    start(pty, tty, s);
    pty.drain();
    tty.restore();
    std::string end = pty.drain();
    EXPECT_NE(end.find(std::string(tty_guard::kLeaveSequence) + put_back), std::string::npos) << end;
  }
  // The answers as tty_guard reads them: states 1 and 2 only, and only where they differ.
  EXPECT_EQ(tty_guard::mode_restore({{1049, 2}, {7, 1}, {1036, 4}, {25, 0}}), "");
  EXPECT_EQ(tty_guard::mode_restore({{66, 1}, {1, 1}, {7, 2}, {1049, 1}}),
            "\x1b[?1h\x1b[?7l\x1b=\x1b[?1049h");
}

// A window grown for the screen goes back to its size at the end, unless the user chose
// another size meanwhile; a child program finds it still grown.
TEST(TerminalPresenter, AGrownWindowIsShrunkBack) {
  TermVars vars("xterm-256color", "truecolor");
  for (bool user_resized : {false, true}) {
    SCOPED_TRACE(user_resized ? "resized by the user" : "left as grown");
    Pty pty;
    pty.resize(24, 80);
    VideoMemory s;
    TerminalPresenter tty(pty.path);
    // The terminal grows when asked (SIGWINCH raised by hand: the pty is not ours).
    std::thread grow([&] {
      std::string seen;
      char buf[4096];
      pollfd p{pty.master, POLLIN, 0};
      while (seen.find("\x1b[8;25;80t") == std::string::npos && poll(&p, 1, 5000) > 0) {
        ssize_t n = read(pty.master, buf, sizeof buf);
        if (n <= 0) return;
        seen.append(buf, static_cast<size_t>(n));
      }
      pty.resize(25, 80);
      raise(SIGWINCH);
    });
    tty.show(s, 0);
    grow.join();
    // On a busy machine the short wait for the new size can end first and the notice show
    // once; the next frame must be the screen.
    pty.drain();
    tty.show(s, 0);
    std::string shown = pty.drain();
    EXPECT_EQ(shown.find("This terminal is"), std::string::npos);
    tty.suspend();
    EXPECT_EQ(pty.drain().find("\x1b[8;24;80t"), std::string::npos);
    tty.resume();
    if (user_resized) {
      pty.resize(40, 100);
      raise(SIGWINCH);
    }
    tty.show(s, 0);
    tty.finish(s);
    std::string end = pty.drain();
    EXPECT_EQ(end.find("\x1b[8;24;80t") != std::string::npos, !user_resized) << end;
  }
}

// While the notice covers the screen keys are dropped (but Esc), and the notice comes back when the
// terminal is taken again (after a stop or a child).
TEST(TerminalPresenter, TheNoticeComesBackAfterAStopAndSwallowsKeys) {
  TermVars vars("xterm-256color", "truecolor");
  Pty pty;
  pty.resize(20, 70);
  VideoMemory s;
  TerminalPresenter tty(pty.path);
  tty.show(s, 0);
  EXPECT_NE(pty.drain().find("This terminal is 70 x 20"), std::string::npos);
  auto keys_after = [&](const char* typed) {
    EXPECT_EQ(write(pty.master, typed, 1), 1);
    std::vector<std::string> got;
    for (int i = 0; i < 25 && got.empty(); ++i) got = tty.wait_keys(20000, true);
    return got;
  };
  EXPECT_TRUE(keys_after("5").empty());
  EXPECT_EQ(keys_after("\x1b"), std::vector<std::string>{"\x1b"});  // the way back still works
  tty.suspend();
  tty.resume();
  tty.show(s, 0);
  EXPECT_NE(pty.drain().find("This terminal is 70 x 20"), std::string::npos);
  pty.resize(25, 80);
  raise(SIGWINCH);
  tty.show(s, 0);
  EXPECT_EQ(keys_after("5"), std::vector<std::string>{"5"});
  tty.restore();
}

// A slow terminal: after a frame the next ones wait for its status answer, and the frame
// drawn then is the newest, the ones between never sent.
TEST(TerminalPresenter, FramesWaitForTheTerminalAndOnlyTheNewestIsDrawn) {
  TermVars vars("xterm-256color", "truecolor");
  Pty pty;
  VideoMemory s;
  TerminalPresenter tty(pty.path);
  auto frame = [&](char c) {
    s.put(3, 3, static_cast<uint8_t>(c), 0x1F);
    tty.show(s, 0);
    return pty.drain();
  };
  auto answer = [&] {
    ASSERT_EQ(write(pty.master, "\x1b[0n", 4), 4);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(tty.wait_keys(1000000, true).empty());  // the answer ends the wait, no key
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  };
  std::string first = frame('a');
  EXPECT_NE(first.find(FramePacer::kStatusQuery), std::string::npos);
  // A terminal not known to answer is not waited for.
  EXPECT_NE(frame('b').find('b'), std::string::npos);
  answer();
  std::string sent = frame('c');
  EXPECT_NE(sent.find('c'), std::string::npos);
  EXPECT_NE(sent.find(FramePacer::kStatusQuery), std::string::npos) << sent;
  EXPECT_EQ(frame('d'), "");
  EXPECT_EQ(frame('e'), "");
  answer();
  std::string newest = frame('f');
  EXPECT_NE(newest.find('f'), std::string::npos);
  EXPECT_EQ(newest.find_first_of("de"), std::string::npos);
  // An answer still out at the end is waited for, so it reaches no one else.
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ssize_t w = write(pty.master, "\x1b[0n", 4);
    (void)w;
  });
  tty.restore();
  late.join();
  char buf[16];
  pollfd p{pty.slave, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 20), 0) << read(pty.slave, buf, sizeof buf);
}

TEST(TerminalPresenter, SilentTerminalCostsTheDeadlineAndLateAnswersStayOutOfTheKeys) {
  TermVars vars("xterm");
  Pty pty;
  VideoMemory s;
  TerminalPresenter tty(pty.path);
  tty.show(s, 0);
  std::string first = pty.drain();
  EXPECT_NE(first.find(probe_query()), std::string::npos);
  EXPECT_EQ(tty.caps().depth, ColourDepth::k16);
  EXPECT_FALSE(tty.caps().vga_palette);  // the xterm entry does not say OSC 4
  // A slow terminal: its answers come after the deadline, still whole.
  const std::string late = "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b[?62;22c";
  ASSERT_EQ(write(pty.master, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  std::string got;
  for (int i = 0; i < 50 && !tty.caps().vga_palette; ++i) {
    for (const auto& k : tty.wait_keys(100000, true)) got += k;
  }
  EXPECT_EQ(got, "");
  EXPECT_TRUE(tty.caps().vga_palette);
  EXPECT_NE(pty.drain().find(vga_palette_sequence()), std::string::npos);
  tty.restore();
  EXPECT_NE(pty.drain().find(kPaletteResetSequence), std::string::npos);
}

TEST(TerminalPresenter, PaletteIsSetForTheRunAndGivenBackOnEveryWayOut) {
  TermVars vars("xterm-256color");  // its entry sets colours with OSC 4
  Pty pty;
  VideoMemory s;
  s.put(0, 0, 'A', 0x06);
  s.cursor_row = 0;
  TerminalPresenter tty(pty.path);
  tty.show(s, 0);
  EXPECT_TRUE(tty.caps().vga_palette);
  EXPECT_NE(pty.drain().find(vga_palette_sequence()), std::string::npos);
  tty.suspend();  // a child program gets the user's colours
  EXPECT_NE(pty.drain().find(kPaletteResetSequence), std::string::npos);
  tty.resume();
  EXPECT_NE(pty.drain().find(vga_palette_sequence()), std::string::npos);
  tty.finish(s);
  std::string end = pty.drain();
  size_t reset = end.find(kPaletteResetSequence);
  EXPECT_NE(reset, std::string::npos);
  EXPECT_NE(end.find('A', reset), std::string::npos);
}

TEST(TerminalPresenter, WithoutAnAlternateScreenTheFinalScreenReplacesThePicture) {
  TermVars vars("screen", nullptr, "1.pts-0.host");
  Pty pty;
  VideoMemory s;
  s.put(0, 0, 'Z', 0x1E);
  s.cursor_row = 1;
  TerminalPresenter tty(pty.path);
  tty.show(s, 0);
  EXPECT_FALSE(tty.caps().alt_screen);
  pty.drain();
  tty.finish(s);
  std::string end = pty.drain();
  size_t clear = end.find("\x1b[?1049l\x1b[H\x1b[2J");
  ASSERT_NE(clear, std::string::npos) << end;
  EXPECT_NE(end.find('Z', clear), std::string::npos);
}

// In a process of its own that leads a new session: nothing there could continue it after a
// stop, as under a terminal started without a shell.
TEST(TerminalPresenter, WithoutJobControlCtrlZIsAKeyAndAStopThatFailsTakesTheTerminalBack) {
  TermVars vars("xterm-256color", "truecolor");
  Pty pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fails = 0;
    setsid();
    int ctty = open(pty.path.c_str(), O_RDWR);  // the session's controlling terminal now
    fails += ctty < 0;
    fails += tty_guard::process_group_orphaned() ? 0 : 1;
    {
      VideoMemory s;
      TerminalPresenter tty(pty.path);
      tty.show(s, 0);
      termios raw{};
      tcgetattr(ctty, &raw);
      fails += raw.c_cc[VSUSP] == _POSIX_VDISABLE ? 0 : 2;
      tty_guard::take_resized();
      kill(getpid(), SIGTSTP);  // dropped by the kernel: the group is orphaned
      tcgetattr(ctty, &raw);
      fails += (raw.c_lflag & ECHO) ? 4 : 0;       // raw again
      fails += tty_guard::take_resized() ? 0 : 8;  // and a repaint asked for
    }
    _exit(fails);
  }
  std::string seen;
  int status = 0;
  for (int i = 0; i < 500 && waitpid(child, &status, WNOHANG) == 0; ++i) seen += pty.drain();
  seen += pty.drain();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Given back, then taken again.
  size_t leave = seen.find(tty_guard::kLeaveSequence);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_NE(seen.find(tty_guard::kEnterSequence, leave), std::string::npos);
}

}  // namespace
}  // namespace pc
