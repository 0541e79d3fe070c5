/*
 * Forks and execs a server, waits for its log to name the ports, and ends it in the destructor.
 * The child's stderr goes to server.log, which log() reads afresh on each call. running() reaps
 * the child when it finds it ended and keeps the wait status in status_, so the destructor knows
 * whether a wait is still owed.
 */
#pragma once
// A qpack-serve of a test's own: started on loopback ports it picks (the ports read from its
// log), stopped with SIGTERM (SIGKILL if it does not end) when the test is over.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/poll_until.h"

namespace e2e {

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ServeProcess {
 public:
  // bwrap: a QPACK_BWRAP for the server ("" for the usual one).
  ServeProcess(const std::filesystem::path& dir, std::vector<std::string> extra, const std::string& pack,
               const std::string& bwrap = "")
      : state_(dir / "state"), log_(dir / "server.log") {
    std::vector<std::string> args = {QPACK_SERVE_BIN, "--pack", pack,       "--state", state_.string(),
                                     "--ssh",         "0",      "--telnet", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      FILE* f = std::fopen(log_.c_str(), "w");
      dup2(fileno(f), 2);
      if (!bwrap.empty()) setenv("QPACK_BWRAP", bwrap.c_str(), 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // _exit, since the child is a copy of the test process and must not run its exit handlers or
      // flush its stdio buffers.
      _exit(127);
    }
    // A child that dies early also ends the wait; the ports then stay -1.
    poll_until([&] { return log().find("listening for telnet") != std::string::npos || !running(); },
               std::chrono::seconds(20));
    std::smatch m;
    std::string l = log();
    if (std::regex_search(l, m, std::regex("SSH on 127.0.0.1:(\\d+)"))) ssh_port = std::stoi(m[1]);
    if (std::regex_search(l, m, std::regex("telnet on 127.0.0.1:(\\d+)"))) telnet_port = std::stoi(m[1]);
  }
  ~ServeProcess() {
    if (pid_ > 0 && running()) {
      kill(pid_, SIGTERM);
      if (!poll_until([&] { return !running(); }, std::chrono::seconds(10))) kill(pid_, SIGKILL);
    }
    if (pid_ > 0 && status_ < 0) waitpid(pid_, &status_, 0);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  std::string log() const { return ReadFile(log_); }
  bool running() {
    // Already reaped: another waitpid would fail, and the ended child would be reported as
    // running.
    if (status_ >= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      return false;
    }
    return true;
  }
  int pid() const { return pid_; }
  // The raw wait status, -1 until the end has been seen: exit code 3 reads as 768, so use
  // WEXITSTATUS.
  int exit_status() const { return status_; }
  std::filesystem::path state() const { return state_; }
  int ssh_port = -1, telnet_port = -1;

 private:
  std::filesystem::path state_, log_;
  int pid_ = -1;
  int status_ = -1;
};

}  // namespace e2e
