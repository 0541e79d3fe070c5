#include "tmux_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

#ifndef TMUX_EXECUTABLE
#define TMUX_EXECUTABLE "tmux"
#endif

// Runs argv without a shell; returns stdout, sets *status to the exit status.
std::string run(const std::vector<std::string>& argv, int* status, bool capture = true) {
  int out[2] = {-1, -1};
  if (capture && pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // tmux refuses to nest when TMUX is set; the tests may themselves run inside tmux.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMUX=", 5) != 0) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  std::string text;
  if (capture) {
    close(out[1]);
    if (rc == 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
  }
  if (rc != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  if (status) *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return text;
}

}  // namespace

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& o) {
  if (argv.empty()) throw std::runtime_error("TmuxSession: no program");
  char tmpl[] = "/tmp/qpack-tmux-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  socket_ = dir_ + "/sock";
  {
    std::ofstream conf(dir_ + "/tmux.conf");
    conf << "set -g remain-on-exit on\n"
         << "set -g status off\n"
         << "set -g default-terminal \"" << o.term << "\"\n"
         << "set -sg escape-time 0\n"
         << "set -g history-limit 100\n";
  }
  std::vector<std::string> cmd = {TMUX_EXECUTABLE, "-S", socket_, "-f", dir_ + "/tmux.conf",
                                  "new-session", "-d", "-s", "t",
                                  "-x", std::to_string(o.cols), "-y", std::to_string(o.rows),
                                  "-c", std::filesystem::absolute(o.dir).string()};
  for (const auto& [k, v] : o.env) {
    cmd.push_back("-e");
    cmd.push_back(k + "=" + v);
  }
  cmd.push_back("--");
  for (const auto& a : argv) cmd.push_back(a);
  int status = 0;
  run(cmd, &status, false);
  if (status != 0) {
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("tmux new-session failed for " + argv[0]);
  }
}

TmuxSession::~TmuxSession() {
  int status = 0;
  try {
    run({TMUX_EXECUTABLE, "-S", socket_, "kill-server"}, &status, false);
  } catch (...) {
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TmuxSession::tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> cmd = {TMUX_EXECUTABLE, "-S", socket_};
  cmd.insert(cmd.end(), args.begin(), args.end());
  int status = 0;
  return run(cmd, &status);
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  for (const auto& k : keys) tmux({"send-keys", "-t", "t", k});
}

void TmuxSession::send_text(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

std::string TmuxSession::capture(bool colours) const {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
  if (colours) args.push_back("-e");
  std::string s = tmux(args);
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::vector<std::string> TmuxSession::lines() const {
  std::vector<std::string> out;
  std::string s = capture();
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

bool TmuxSession::wait_until(const std::function<bool(const std::string&)>& pred,
                             std::chrono::milliseconds deadline) const {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (pred(capture())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

bool TmuxSession::wait_for(const std::string& text, std::chrono::milliseconds deadline) const {
  return wait_until([&](const std::string& pane) { return pane.find(text) != std::string::npos; },
                    deadline);
}

bool TmuxSession::running() const {
  std::string s = tmux({"display-message", "-p", "-t", "t", "#{pane_dead}"});
  return s.rfind("0", 0) == 0;
}

int TmuxSession::wait_exit(std::chrono::milliseconds deadline) const {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    std::string s = tmux({"display-message", "-p", "-t", "t", "#{pane_dead} #{pane_dead_status}"});
    if (s.rfind("1 ", 0) == 0) return std::atoi(s.c_str() + 2);
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

void TmuxSession::resize(int cols, int rows) {
  tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string visible(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c == '\n' || (c >= 0x20 && c != 0x7f)) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace e2e
