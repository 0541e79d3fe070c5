#pragma once
// Runs part of a test in a child process, for what must not touch the test process itself
// (resource limits, signal dispositions, process-wide settings).
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testkit {

// Runs fn in a child process; its exit status, 128 + the signal that ended it, or -1 when
// it could not be waited for.
inline int in_child(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace testkit
