#pragma once
// A PostgreSQL server of a test's own: a fresh cluster in a temporary directory, listening on
// 127.0.0.1 at a port picked for it and on a socket in that directory, with a database
// "qpack" for user "qpack" (trust authentication: it is reachable from this machine only).
// As root it runs as the user nobody, since the server refuses to run as root. It is stopped
// and removed with the object.
#include <string>
#include <vector>

namespace testkit {

class PostgresServer {
 public:
  // Makes and starts the cluster; throws std::runtime_error with the server's log on failure.
  // Tests run it without flushing to disk; `durable` keeps PostgreSQL's own defaults, for
  // benchmarks that compare it with an engine that does flush.
  explicit PostgresServer(bool durable = false);
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Over the socket in the temporary directory.
  std::string uri() const;
  // Over TCP on loopback.
  std::string tcp_uri() const;
  int port() const { return port_; }

  // A fast stop (connections are cut) and a start again on the same data and port.
  void stop();
  void start();
  bool running() const { return running_; }

 private:
  void run(const std::vector<std::string>& argv) const;

  std::string root_, data_, log_;
  int port_ = 0;
  bool durable_ = false;
  bool running_ = false;
};

}  // namespace testkit
