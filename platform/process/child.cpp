#include "platform/process/child.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/process/endings.h"

namespace pc::process {

namespace {
long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace

pid_t start_child(const std::function<void()>& body) {
  pid_t parent = getpid();
  sigset_t mask;
  block_endings(&mask);
  pid_t pid = fork();
  if (pid == 0) {
    forget_hooks();
    set_child(0);
    // Where SIGTERM is ignored (and so stays ignored across exec) only SIGKILL ends it.
    struct sigaction term;
    sigaction(SIGTERM, nullptr, &term);
    prctl(PR_SET_PDEATHSIG, term.sa_handler == SIG_IGN ? SIGKILL : SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    body();
    _exit(127);
  }
  int e = errno;
  if (pid > 0) set_child(pid);
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  errno = e;
  return pid;
}

bool child_ended(pid_t pid, bool block, int* status) {
  for (;;) {
    siginfo_t info{};
    // WNOWAIT: the ended child stays a zombie, so its pid cannot be reused before it is
    // forgotten.
    int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // not ours to wait for (any more)
      if (child() == pid) set_child(0);
      if (status) *status = 0;
      return true;
    }
    if (info.si_pid == pid) break;
    if (held_signal() && now_ms() - held_since_ms() > kHoldGraceMs) kill(pid, SIGKILL);
    if (!block) return false;
    timespec ts{0, 20 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  if (child() == pid) set_child(0);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  if (status) *status = st;
  return true;
}

}  // namespace pc::process
