#include "platform/program_main.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace pc {
namespace {

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs program_main in a child without a controlling terminal; returns its status and stderr.
Outcome run_without_terminal(const ProgramFlow& flow) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    char name[] = "prog";
    char* argv[] = {name, nullptr};
    _exit(program_main(1, argv, flow));
  }
  close(pipefd[1]);
  Outcome out;
  char buf[512];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.err.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int ws = 0;
  waitpid(pid, &ws, 0);
  out.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return out;
}

TEST(ProgramMain, MissingTerminalIsReportedEvenWhenTheProgramCaughtTheError) {
  // A program whose own error handler takes every run-time error, shows its message on the
  // (absent) screen and ends.
  Outcome o = run_without_terminal([](Machine& m, const std::vector<std::string>&) {
    try {
      m.present();
    } catch (const RuntimeError&) {
      throw ProgramEnd{1};
    }
  });
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("prog: run-time error 57: cannot open the terminal"), std::string::npos) << o.err;

  // Uncaught, it is reported once.
  o = run_without_terminal([](Machine& m, const std::vector<std::string>&) { m.present(); });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.find("run-time error"), o.err.rfind("run-time error")) << o.err;
}

TEST(ProgramMain, AFlowThatNeverShowsAFrameNeedsNoTerminal) {
  Outcome o = run_without_terminal([](Machine&, const std::vector<std::string>&) {});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace pc
