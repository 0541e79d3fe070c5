#pragma once
// The server: listeners, admission (the limits per address and in all), one session per
// visitor (the pack's program on its own pseudo-terminal in a private copy of the pack,
// sandboxed), the collection of answer files into the inbox, and the log.
#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "serve/address_range.h"
#include "serve/event_loop.h"
#include "serve/inbox.h"
#include "serve/listener.h"
#include "serve/sandbox.h"

namespace serve {

struct ServerConfig {
  std::string pack;      // the pack directory (read only)
  std::string programs;  // where its programs are, when not in the pack (an installation)
  std::string state;     // the state directory: host key, inbox, visitors' copies
  std::string program = "viewshell";
  std::vector<std::string> listen = {"127.0.0.1"};
  int ssh_port = 2222;     // -1: no SSH
  int telnet_port = 2323;  // -1: no telnet
  int http_port = -1;      // browsers; -1: none
  SandboxOptions sandbox;
  // --proxy-protocol: every connection comes from one of these balancers with a PROXY header
  // that names the visitor, whose address the log, the inbox and the limits then use.
  bool proxy_protocol = false;
  std::vector<AddressRange> trusted_proxies;
  int max_visitors = 200;
  int max_per_address = 4;
  int connections_per_minute = 20;  // new connections per address
  Clock::duration handshake = std::chrono::seconds(20);
  Clock::duration idle = std::chrono::minutes(15);
  Clock::duration session_cap = std::chrono::hours(2);
  size_t output_buffer = 256 * 1024;
  // How long a program goes on after its visitor left, for keys already typed.
  Clock::duration linger = std::chrono::milliseconds(1500);
  // How long the character set test waits for the terminal's answer.
  Clock::duration charset_probe = std::chrono::milliseconds(700);
};

class Session;

class Server : public TransportSink {
 public:
  // Opens the inbox, the host key and the listeners; throws std::runtime_error.
  Server(EventLoop& loop, const ServerConfig& config, Inbox& inbox);
  ~Server() override;

  // Ports actually bound, by protocol (useful with port 0).
  int ssh_port() const;
  int telnet_port() const;
  int http_port() const;
  std::string host_key_fingerprint() const;

  // SIGTERM: no new connections, a goodbye to every visitor, programs ended, answers kept.
  void begin_shutdown();
  bool finished() const;
  bool shutting_down() const { return shutting_down_; }  // after begin_shutdown, when every session has ended

  // TransportSink
  void transport_ready(std::unique_ptr<Transport> t) override;
  void connection_failed(const Peer& peer, const std::string& protocol, const std::string& why) override;

  // Used by sessions.
  const ServerConfig& config() const { return config_; }
  EventLoop& loop() { return loop_; }
  Inbox& inbox() { return inbox_; }
  void session_ended(Session* s);
  void watch_dir(Session* s, const std::string& dir);
  void unwatch_dir(Session* s);
  void child_exited(pid_t pid, int status);
  void log(const std::string& line);

  size_t sessions() const { return sessions_.size(); }

 private:
  bool admit(const Peer& peer, std::string& message);
  void on_inotify();
  void on_signal();
  void release_address(const std::string& address);
  void prune();
  EventLoop::TimerId prune_timer_ = 0;

  EventLoop& loop_;
  ServerConfig config_;
  Inbox& inbox_;
  struct Fronts;
  std::unique_ptr<Fronts> fronts_;
  std::vector<std::unique_ptr<TcpListener>> listeners_;
  std::map<Session*, std::unique_ptr<Session>> sessions_;
  std::map<std::string, int> per_address_;                       // connections now
  std::map<std::string, std::deque<Clock::time_point>> recent_;  // connection times, last minute
  int connections_ = 0;                                          // handshaking or in session
  int inotify_fd_ = -1;
  std::map<int, Session*> watches_;
  std::map<pid_t, Session*> children_;
  bool shutting_down_ = false;
  std::string visitors_dir_;
  friend class Session;
};

}  // namespace serve
