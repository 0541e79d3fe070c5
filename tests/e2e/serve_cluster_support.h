#pragma once
// What the tests and benchmarks of several servers share (the instances themselves are
// serve_server.h's): programs started with their output in a file (killed with the object),
// HAProxy's configuration in front of the instances in TCP mode with the PROXY protocol v2,
// health checks and a limit per address, and a loopback address for each visitor.
#include <sys/types.h>

#include <filesystem>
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

// An HAProxy configuration: visitors at 127.0.0.1:front, at most 4 connections per address,
// spread over the instances at `ports` with a PROXY v2 header, each checked every 300 ms.
std::string haproxy_config(int front, const std::vector<int>& ports);

// True once something accepts connections at 127.0.0.1:port.
bool accepts(int port);

// A loopback address of its own for visitor `n` (0 ... 60000): 127.0.x.y.
std::string visitor_address(int n);

}  // namespace e2e
