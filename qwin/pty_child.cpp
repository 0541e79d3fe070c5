/*
 * Starts a program on a new pseudo-terminal and looks after it until its status is collected. The
 * constructor forks, prepares the child and waits on a report pipe: end of file with no text means
 * exec succeeded, while text is the reason it failed. Afterwards signalling, reaping and the
 * destructor share the reaped flag, which keeps them from touching a process id that has been
 * given up.
 */
#include "qwin/pty_child.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qwin {

namespace {

// errno is saved first because the calls below may change it. _exit skips the exit handlers and
// stdio buffers copied from the parent, which are not the child's to run or flush.
[[noreturn]] void child_fail(int report_fd, const char* what) {
  int e = errno;
  char msg[256];
  int n = snprintf(msg, sizeof msg, "%s: %s", what, strerror(e));
  if (n > 0) {
    ssize_t w = write(report_fd, msg, static_cast<size_t>(n));
    (void)w;
  }
  _exit(127);
}

}  // namespace

PtyChild::PtyChild(const std::vector<std::string>& argv, const std::string& dir, int rows, int cols,
                   const std::vector<std::string>& env) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  // What the child could not do comes back through a pipe that exec closes.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + strerror(errno));
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which outlive the exec; execvp does not modify
  // them.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    int e = errno;
    close(report[0]);
    close(report[1]);
    throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + strerror(e));
  }
  if (pid == 0) {
    close(report[0]);
    // Nothing of the window (the display connection) leaks into the program.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != report[1]) close(fd);
    // The signal mask survives exec, so a signal blocked in the window would stay blocked in the
    // program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals also stay ignored across exec, unlike handlers, which exec resets.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU})
      ::signal(sig, SIG_DFL);
    for (const auto& e : env) {
      // Splits at the first '=', so A=b=c sets A to b=c.
      size_t eq = e.find('=');
      if (eq == std::string::npos)
        unsetenv(e.c_str());
      else
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    // Comes before the exec so that a program given as ./name is found in dir.
    if (!dir.empty() && chdir(dir.c_str()) != 0) child_fail(report[1], dir.c_str());
    execvp(args[0], args.data());
    child_fail(report[1], args[0]);
  }
  // While the parent held this end open, the read below would never see end of file.
  close(report[1]);
  master_ = master;
  pid_ = pid;
  std::string failure;
  char buf[256];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    failure.append(buf, static_cast<size_t>(n));
  }
  close(report[0]);
  if (!failure.empty()) {
    int status;
    // The destructor does not run when a constructor throws, so the child is reaped and the
    // terminal closed here.
    waitpid(pid_, &status, 0);
    reaped_ = true;
    close(master_);
    master_ = -1;
    throw std::runtime_error("cannot start " + failure);
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

PtyChild::~PtyChild() {
  if (!reaped_ && pid_ > 0) {
    // Killing first keeps the wait below from blocking on a program that would run on.
    signal(SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (master_ >= 0) close(master_);
}

void PtyChild::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The kernel tells the program with SIGWINCH.
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyChild::signal(int sig) {
  // Once reaped, the id may belong to another process.
  if (reaped_ || pid_ <= 0) return;
  // The child leads its own session, so its process group has the same number as its pid; the
  // second call is the fallback when the group cannot be signalled.
  if (kill(-pid_, sig) != 0) kill(pid_, sig);
}

bool PtyChild::reap(int& status, bool block) {
  if (reaped_) return false;
  pid_t r;
  do {
    r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // With WNOHANG, waitpid returns 0 while the program runs, which ends up here as false, as does
  // an error.
  if (r != pid_) return false;
  reaped_ = true;
  return true;
}

std::string describe_status(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace qwin
