#pragma once
// What the tests and benchmarks of several servers share: programs started with their output
// in a file (killed with the object), qpack-serve instances, and HAProxy in front of them in
// TCP mode with the PROXY protocol v2, health checks and a limit per address.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

class ChildProcess {
 public:
  // Starts argv[0] (a path), its standard output and error appended to `log`.
  ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log);
  ~ChildProcess() { kill(9); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Sends `sig` and waits for the end.
  void kill(int sig);
  bool running() const { return pid_ > 0; }
  std::string output() const;

 private:
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

// Polls `done` every 50 ms until it is true or `within` has passed; its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::steady_clock::duration within);

// The built qpack-serve.
std::string serve_program();

// The arguments of a qpack-serve instance on loopback serving telnet only at `port`, with its
// state in `state`; `extra` adds options (--inbox, --proxy-protocol, ...).
std::vector<std::string> serve_arguments(const std::string& state, int port, const std::string& program,
                                         const std::vector<std::string>& extra);

// An HAProxy configuration: visitors at 127.0.0.1:front, at most 4 connections per address,
// spread over the instances at `ports` with a PROXY v2 header, each checked every 300 ms.
std::string haproxy_config(int front, const std::vector<int>& ports);

// True once something accepts connections at 127.0.0.1:port.
bool accepts(int port);

// A loopback address of its own for visitor `n` (0 ... 60000): 127.0.x.y.
std::string visitor_address(int n);

}  // namespace e2e
