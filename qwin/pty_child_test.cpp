// Programs on the window's pseudo-terminal: size, environment and directory as given, a
// resize and a hang-up as the program sees them, and starts that cannot happen.
#include "qwin/pty_child.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace qwin {
namespace {

// Reads the terminal until want has appeared (or 20 s went by); returns what was read.
std::string read_until(int fd, const std::string& want) {
  std::string seen;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      seen.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EAGAIN)
      break;
  }
  return seen;
}

TEST(PtyChild, RunsWithTheGivenSizeEnvironmentAndDirectory) {
  PtyChild c({"sh", "-c",
              "stty size; echo \"$TERM/${TMUX-unset}\"; pwd; trap 'stty size; exit 3' WINCH; "
              "echo ready; while :; do sleep 0.05; done"},
             "/tmp", 25, 80, {"TERM=xterm-256color", "TMUX"});
  std::string out = read_until(c.master(), "ready");
  EXPECT_NE(out.find("25 80\r\nxterm-256color/unset\r\n/tmp\r\n"), std::string::npos) << out;
  c.resize(50, 80);
  EXPECT_NE(read_until(c.master(), "50 80").find("50 80"), std::string::npos);
  int status = 0;
  ASSERT_TRUE(c.reap(status, true));
  EXPECT_EQ(describe_status(status), "exit 3");
  EXPECT_FALSE(c.reap(status, false)) << "reaped once";
}

TEST(PtyChild, HangUpReachesTheProgramsChildrenToo) {
  PtyChild c({"sh", "-c", "sleep 60 & echo \"child $!\"; wait"}, "", 25, 80, {});
  std::string out = read_until(c.master(), "\r\n");
  pid_t grandchild = std::stoi(out.substr(out.find("child ") + 6));
  c.signal(SIGHUP);
  int status = 0;
  ASSERT_TRUE(c.reap(status, true));
  EXPECT_EQ(describe_status(status), "signal 1");
  // The background sleep was in the same process group: it has ended (it may stay a zombie
  // until whoever adopted it reaps it).
  auto ended = [&] {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 1, 3, " Z ") == 0;
  };
  bool gone = false;
  for (int i = 0; i < 2000 && !(gone = ended()); ++i) usleep(10000);
  EXPECT_TRUE(gone);
}

TEST(PtyChild, AStartThatCannotHappenSaysWhy) {
  try {
    PtyChild c({"/nonexistent/program"}, "", 25, 80, {});
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot start /nonexistent/program: No such file or directory");
  }
  try {
    PtyChild c({"sh"}, "/nonexistent-dir", 25, 80, {});
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot start /nonexistent-dir: No such file or directory");
  }
}

}  // namespace
}  // namespace qwin
