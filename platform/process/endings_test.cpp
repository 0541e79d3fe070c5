// The endings in a child process of the test: each case ends that process by a signal, and
// the test looks at how it ended, what its hooks wrote and what became of its own child.
#include "platform/process/endings.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/process/child.h"

namespace pc::process {
namespace {

int g_out = -1;
void hook() {
  ssize_t w = write(g_out, "h", 1);
  (void)w;
}
void say(const std::string& s) {
  ssize_t w = write(g_out, s.data(), s.size());
  (void)w;
}

struct Ended {
  int signal = 0;    // what the process died of (0: it exited)
  std::string said;  // what it and its hooks wrote
};

// Runs `body` in a process with the endings installed and `hook` added.
Ended run(const std::function<void()>& body) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    g_out = out[1];
    install();
    on_ending(hook);
    on_ending(hook);  // once only
    body();
    _exit(0);
  }
  close(out[1]);
  Ended e;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) e.said.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (WIFSIGNALED(ws)) e.signal = WTERMSIG(ws);
  return e;
}

pid_t start_sleeper() {
  return start_child([] {
    for (;;) pause();
  });
}

// Every ending signal sent while a child runs reaches the child, and the process ends by it
// only once it has waited for the child, running its hooks once.
TEST(Endings, EverySignalWhileAChildRunsIsPassedOnAndEndsTheProcessAfter) {
  for (int i = 0; i < kEndingSignalCount; ++i) {
    int sig = kEndingSignals[i];
    Ended e = run([sig] {
      pid_t c = start_sleeper();
      kill(getpid(), sig);
      say(held_signal() == sig ? "held " : "not held ");
      int status = 0;
      child_ended(c, true, &status);
      say(WIFSIGNALED(status) && WTERMSIG(status) == sig ? "child ended by it " : "child ended otherwise ");
      end_if_signalled();
      say("lived on");
    });
    EXPECT_EQ(e.signal, sig) << strsignal(sig);
    EXPECT_EQ(e.said, "held child ended by it h") << strsignal(sig);
  }
}

// A child that has ended is forgotten at once: a later signal ends the process itself,
// whether the child was already reaped or not yet looked at.
TEST(Endings, ASignalAfterTheChildEndedEndsTheProcess) {
  for (bool reaped : {true, false}) {
    Ended e = run([reaped] {
      pid_t c = start_child([] { _exit(0); });
      if (reaped) {
        child_ended(c, true);
      } else {
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(c), &info, WEXITED | WNOWAIT) != 0) {}
      }
      raise(SIGTERM);
      say("lived on");
    });
    EXPECT_EQ(e.signal, SIGTERM) << (reaped ? "reaped" : "not yet reaped");
    EXPECT_EQ(e.said, "h");
  }
}

// A child that does not end from the signal passed on to it is not waited for forever.
TEST(Endings, AChildThatIgnoresThePassedSignalIsKilledAfterTheGrace) {
  Ended e = run([] {
    int ready[2];
    if (pipe(ready) != 0) _exit(1);
    pid_t c = start_child([&] {
      signal(SIGTERM, SIG_IGN);
      ssize_t w = write(ready[1], "r", 1);
      (void)w;
      for (;;) pause();
    });
    char b;
    if (read(ready[0], &b, 1) != 1) _exit(1);
    kill(getpid(), SIGTERM);
    int status = 0;
    child_ended(c, true, &status);
    say(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? "child killed " : "child ended otherwise ");
    end_if_signalled();
  });
  EXPECT_EQ(e.signal, SIGTERM);
  EXPECT_EQ(e.said, "child killed h");
}

bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'Z';
}

bool gone_soon(pid_t pid) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until;) {
    if (gone(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A fault of the process's own cannot wait for the child to end in its time: the child is
// ended, waited for, and the process dies of the fault. A parent killed outright takes the
// child with it too.
TEST(Endings, AFaultOrAKilledParentLeavesNoChild) {
  for (bool fault : {true, false}) {
    int pids[2];
    ASSERT_EQ(pipe(pids), 0);
    pid_t parent = fork();
    if (parent == 0) {
      install();
      pid_t c = start_sleeper();
      ssize_t w = write(pids[1], &c, sizeof c);
      (void)w;
      if (fault) {
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
      }
      for (;;) pause();
    }
    close(pids[1]);
    pid_t c = 0;
    ASSERT_EQ(read(pids[0], &c, sizeof c), static_cast<ssize_t>(sizeof c));
    close(pids[0]);
    if (!fault) kill(parent, SIGKILL);
    int ws = 0;
    waitpid(parent, &ws, 0);
    ASSERT_TRUE(WIFSIGNALED(ws));
    EXPECT_EQ(WTERMSIG(ws), fault ? SIGSEGV : SIGKILL);
    EXPECT_TRUE(gone_soon(c)) << (fault ? "after a fault" : "after SIGKILL");
  }
}

}  // namespace
}  // namespace pc::process
