#pragma once
// A program on a pseudo-terminal of our own: started in a given directory as the leader of a
// new session (so the terminal is its controlling terminal), resized, hung up.
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qwin {

class PtyChild {
 public:
  // Starts argv (argv[0] looked up in PATH unless it holds a slash) in dir, with the
  // environment changed by env ("NAME=value" sets, "NAME" removes). Throws
  // std::runtime_error saying why when it cannot start (no such program, no terminal).
  PtyChild(const std::vector<std::string>& argv, const std::string& dir, int rows, int cols,
           const std::vector<std::string>& env);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  int master() const { return master_; }
  pid_t pid() const { return pid_; }
  // Readable once the program has ended (a pidfd), or -1.
  int exit_fd() const { return pidfd_; }

  void resize(int rows, int cols);
  // Sends sig to the program's process group (its own children too).
  void signal(int sig);
  // Collects the ended program's wait status; false while it runs.
  bool reap(int& status, bool block);

 private:
  int master_ = -1;
  int pidfd_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// "exit N" or "signal N" for a wait status.
std::string describe_status(int status);

}  // namespace qwin
