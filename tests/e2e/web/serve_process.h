#pragma once
// qpack-serve for the browser tests and benchmarks: the serving tests' server (ports it picks,
// a state directory of its own, SIGTERM at the end) with its page on a port it picks too, and
// what a browser test asks of it: the page's address, its sessions, the processes under it.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace e2e {
class ServeProcess;
}

namespace web_test {

class ServeProcess {
 public:
  // Waits (up to 20 s) until it listens; port() is 0 when it did not.
  explicit ServeProcess(const std::string& program, const std::vector<std::string>& more_args = {});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  pid_t pid() const;
  std::string state() const;
  std::string log() const;
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // How many browser sessions started, and ended, so far.
  int started() const { return count(" start web "); }
  int ended() const { return count(" end web "); }
  // Its descendants: the sandboxes and the programs in them.
  std::vector<pid_t> children() const;

 private:
  int count(const char* what) const;
  std::filesystem::path dir_;
  std::unique_ptr<e2e::ServeProcess> server_;
  int port_ = 0;
};

}  // namespace web_test
