#pragma once
// qpack-serve started for a test or a benchmark with browsers only, on a port it picks, with a
// state directory of its own (removed at the end); its log read as it comes. It is ended
// (SIGTERM, then waited for) with the object.
#include <sys/types.h>

#include <string>
#include <vector>

namespace web_test {

class ServeProcess {
 public:
  // Waits (up to 30 s) until it listens; port() is 0 when it did not.
  ServeProcess(const std::string& program, const std::vector<std::string>& more_args = {});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  const std::string& state() const { return state_; }
  // What it logged so far.
  const std::string& log();
  int port();
  std::string url() { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
  // How many browser sessions started, and ended, so far.
  int started() { return count(" start web "); }
  int ended() { return count(" end web "); }
  // Its descendants: the sandboxes and the programs in them.
  std::vector<pid_t> children() const;

 private:
  int count(const char* what);
  pid_t pid_ = -1;
  int out_ = -1;
  std::string state_, log_;
};

}  // namespace web_test
