// The guard in a child process on a pseudo-terminal: every ending signal, and a stack
// overflow, give the terminal back before the process dies by the signal.
#include "platform/terminal/tty_guard.h"

#include "platform/process/endings.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

namespace pc {
namespace {

struct Ended {
  int signal = 0;      // what the child died of (0: it exited)
  std::string output;  // what it wrote to the terminal
  termios after{};     // the terminal's settings afterwards
};

// Runs `body` in a child that has put the pseudo-terminal in raw mode under the guard.
Ended run_raw(const std::function<void()>& body) {
  int master = -1, slave = -1;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  if (pid == 0) {
    tty_guard::install();
    termios saved{}, raw{};
    tcgetattr(slave, &saved);
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    tty_guard::set_raw(slave, saved, raw);
    body();
    _exit(0);
  }
  Ended e;
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {}
  if (WIFSIGNALED(ws)) e.signal = WTERMSIG(ws);
  char buf[4096];
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 50) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    e.output.append(buf, static_cast<size_t>(n));
  }
  tcgetattr(slave, &e.after);
  close(master);
  close(slave);
  return e;
}

TEST(TtyGuard, EveryEndingSignalRestoresTheTerminalThenEndsByIt) {
  for (int i = 0; i < process::kEndingSignalCount; ++i) {
    int sig = process::kEndingSignals[i];
    Ended e = run_raw([sig] { raise(sig); });
    EXPECT_EQ(e.signal, sig) << strsignal(sig);
    EXPECT_NE(e.output.find(tty_guard::kLeaveSequence), std::string::npos) << strsignal(sig);
    EXPECT_TRUE(e.after.c_lflag & ICANON) << strsignal(sig);
    EXPECT_TRUE(e.after.c_lflag & ECHO) << strsignal(sig);
  }
}

// Deeper than any stack; the volatile buffer keeps it from becoming a loop.
volatile int g_depth = 1 << 30;
int __attribute__((noinline)) recurse(int n) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(n);
  return n < g_depth ? recurse(n + 1) + pad[0] : 0;
}

TEST(TtyGuard, AStackOverflowIsRestoredToo) {
  Ended e = run_raw([] {
    rlimit small{1 << 20, 1 << 20};  // a small stack overflows quickly
    setrlimit(RLIMIT_STACK, &small);
    recurse(0);
  });
  EXPECT_EQ(e.signal, SIGSEGV);
  EXPECT_NE(e.output.find(tty_guard::kLeaveSequence), std::string::npos);
  EXPECT_TRUE(e.after.c_lflag & ICANON);
}

TEST(TtyGuard, ASignalGivesBackWhatTheTerminalWasSetToForTheRun) {
  // The palette set on entry is given back on the way out, by the handler as well.
  Ended e = run_raw([] {
    tty_guard::set_extra_sequences("\x1b]4;3;rgb:aa/55/00\x1b\\", "\x1b]104\x07");
    raise(SIGTERM);
  });
  EXPECT_EQ(e.signal, SIGTERM);
  size_t leave = e.output.find(tty_guard::kLeaveSequence);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_NE(e.output.find("\x1b]104\x07", leave), std::string::npos);
}

TEST(TtyGuard, AStopIsOnlyPossibleWhereSomethingCanContinueIt) {
  // SIGTSTP ignored by whoever started us: Ctrl+Z can be a key, and stays ignored.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGTSTP, SIG_IGN);
    tty_guard::install();
    struct sigaction now {};
    sigaction(SIGTSTP, nullptr, &now);
    _exit(!tty_guard::can_stop() && now.sa_handler == SIG_IGN ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  // A session of its own has no shell to continue it.
  pid = fork();
  if (pid == 0) {
    setsid();
    tty_guard::install();
    _exit(tty_guard::process_group_orphaned() && !tty_guard::can_stop() ? 0 : 1);
  }
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
}

}  // namespace
}  // namespace pc
