/*
 * Starts helper programs with their output sent to a log file, writes the load balancer's
 * configuration, and supplies the port probe and visitor addresses that go with it. A ChildProcess
 * owns one pid from spawn until kill() has reaped it; pid_ is -1 outside that span, and running()
 * reads nothing else.
 */
#include "tests/e2e/serve_cluster_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testkit/loopback_port.h"

extern char** environ;

namespace e2e {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& log)
    : log_(log) {
  // Descriptor 1 is opened before it is duplicated onto 2, so both streams share one appending
  // log.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // A failed spawn leaves pid_ at -1, so running() is false and the destructor's kill() does
  // nothing.
  if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
}

// The wait has no time limit, so `sig` must be one that ends the program. Clearing pid_ afterwards
// keeps the destructor from signalling a pid the system may have reused.
void ChildProcess::kill(int sig) {
  if (pid_ <= 0) return;
  ::kill(pid_, sig);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string ChildProcess::output() const {
  std::ifstream in(log_, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string haproxy_config(int front, const std::vector<int>& ports) {
  std::ostringstream c;
  // An instance counts as up only when its greeting contains "qpack-serve"; one failed check takes
  // it out and one good check brings it back. The source is tracked before the reject rule, so a
  // fifth simultaneous connection counts itself, reads 5 and is refused.
  c << "global\n"
       "    maxconn 2000\n"
       "defaults\n"
       "    mode tcp\n"
       "    timeout connect 2s\n"
       "    timeout client 5m\n"
       "    timeout server 5m\n"
       "    timeout check 1s\n"
       "    retries 3\n"
       "    option redispatch\n"
       "frontend telnet\n"
       "    bind 127.0.0.1:"
    << front
    << "\n"
       "    stick-table type ip size 10k expire 10m store conn_cur,conn_rate(60s)\n"
       "    tcp-request connection track-sc0 src\n"
       "    tcp-request connection reject if { sc0_conn_cur gt 4 }\n"
       "    default_backend qpack\n"
       "backend qpack\n"
       "    balance roundrobin\n"
       "    option tcp-check\n"
       "    tcp-check expect string qpack-serve\n";
  for (size_t i = 0; i < ports.size(); ++i)
    c << "    server s" << i << " 127.0.0.1:" << ports[i]
      << " check send-proxy-v2 inter 300ms fall 1 rise 1\n";
  return c.str();
}

bool accepts(int port) {
  const int fd = testkit::connect_loopback(port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

std::string visitor_address(int n) {
  return "127.0." + std::to_string(n / 200) + "." + std::to_string(10 + n % 200);
}

}  // namespace e2e
