/*
 * Runs a private PostgreSQL cluster for tests in a temporary directory that holds its data, logs
 * and Unix socket. The constructor makes the cluster, starts it and creates the qpack database;
 * the destructor stops it and deletes everything. start() and stop() can be called in between, and
 * the port stays the same, so the URIs remain valid. Each server tool goes through run(), which
 * waits for it and throws if it fails.
 */
#include "testkit/postgres_server.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "testkit/loopback_port.h"

namespace testkit {

namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

PostgresServer::PostgresServer(bool durable) : durable_(durable) {
  char tmpl[] = "/tmp/qpack-pg-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  data_ = root_ + "/data";
  log_ = root_ + "/server.log";
  mkdir(data_.c_str(), 0700);
  // initdb and the server refuse to run as root, so the directories are given to nobody, whom
  // run() switches to.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) throw std::runtime_error("no user nobody to run PostgreSQL as");
    // mkdtemp leaves the directory to its owner alone; this lets other users reach the socket by
    // its path without listing the directory.
    chmod(root_.c_str(), 0711);
    if (chown(root_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
        chown(data_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      throw std::runtime_error("chown failed");
  }
  port_ = free_loopback_port();
  run({kBin + "initdb", "-D", data_, "-U", "qpack", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync",
       "--no-instructions"});
  start();
  // Connects to the postgres database, which initdb creates, because qpack does not exist yet. If
  // the connection fails, the query fails too and the error below tells why.
  PGconn* c = PQconnectdb(
      ("host=" + root_ + " port=" + std::to_string(port_) + " user=qpack dbname=postgres").c_str());
  PGresult* r = PQexec(c, "CREATE DATABASE qpack");
  const bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
  // Copied now because PQfinish frees the connection's message.
  const std::string why = PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  if (!made) throw std::runtime_error("CREATE DATABASE failed: " + why);
}

PostgresServer::~PostgresServer() {
  // stop() throws when pg_ctl fails, and an exception must not leave a destructor.
  try {
    stop();
  } catch (const std::exception&) {}
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string PostgresServer::uri() const {
  // The socket's directory goes in the host parameter because its slashes would end the host part
  // of a URI.
  return "postgresql:///qpack?host=" + root_ + "&port=" + std::to_string(port_) + "&user=qpack";
}

std::string PostgresServer::tcp_uri() const {
  return "postgresql://qpack@127.0.0.1:" + std::to_string(port_) + "/qpack";
}

void PostgresServer::start() {
  if (running_) return;
  // With -w, pg_ctl returns only when the server accepts connections, or fails after 60 seconds,
  // so callers can connect right away.
  run({kBin + "pg_ctl", "-D", data_, "-l", log_, "-w", "-t", "60", "-o",
       "-p " + std::to_string(port_) + " -k " + root_ +
           " -c listen_addresses=127.0.0.1 -c max_connections=200" + (durable_ ? "" : " -c fsync=off"),
       "start"});
  running_ = true;
}

void PostgresServer::stop() {
  if (!running_) return;
  // Cleared before the attempt, so the destructor does not repeat a stop that failed.
  running_ = false;
  run({kBin + "pg_ctl", "-D", data_, "-m", "fast", "-w", "-t", "60", "stop"});
}

// Runs a server program to its end, as nobody when we are root; throws with the log on failure.
void PostgresServer::run(const std::vector<std::string>& argv) const {
  // The arguments and the user are prepared before the fork, since allocating in the child of a
  // process with threads can deadlock.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const bool as_nobody = geteuid() == 0;
  const passwd* nobody = as_nobody ? getpwnam("nobody") : nullptr;
  if (as_nobody && !nobody) throw std::runtime_error("no user nobody to run PostgreSQL as");
  const uid_t uid = as_nobody ? nobody->pw_uid : 0;
  const gid_t gid = as_nobody ? nobody->pw_gid : 0;
  const std::string tool_log = root_ + "/tool.log";
  const pid_t pid = fork();
  if (pid == 0) {
    // The groups and the gid must change first; after setuid the process no longer has the right
    // to change them.
    if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
    // The caller's current directory may be closed to nobody.
    if (chdir(root_.c_str()) != 0) _exit(126);
    const int out = open(tool_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A tool ended by a signal counts as failed, as do the child's own 126 (setup failed) and 127
  // (could not be executed).
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed:\n" + slurp(root_ + "/tool.log") + "\n" + slurp(log_));
}

}  // namespace testkit
