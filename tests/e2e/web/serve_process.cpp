#include "tests/e2e/web/serve_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace web_test {

ServeProcess::ServeProcess(const std::string& program, const std::vector<std::string>& more_args) {
  char dir[] = "/tmp/qpack-web-serve-XXXXXX";
  if (!mkdtemp(dir)) return;
  state_ = dir;
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<std::string> args = {QPACK_SERVE, "--pack", QPACK_PACK_DIR, "--state", state_, "--ssh", "off",
                                   "--telnet", "off", "--http", "0", "--program", program};
  args.insert(args.end(), more_args.begin(), more_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  ::close(err[1]);
  out_ = err[0];
  fcntl(out_, F_SETFL, O_NONBLOCK);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (port() == 0 && running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (out_ >= 0) ::close(out_);
  std::error_code ec;
  if (!state_.empty()) std::filesystem::remove_all(state_, ec);
}

bool ServeProcess::running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

const std::string& ServeProcess::log() {
  char buf[4096];
  for (ssize_t n; out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0;) log_.append(buf, static_cast<size_t>(n));
  return log_;
}

int ServeProcess::port() {
  const std::string mark = "listening for browsers on http://127.0.0.1:";
  size_t at = log().find(mark);
  return at == std::string::npos ? 0 : std::atoi(log_.c_str() + at + mark.size());
}

int ServeProcess::count(const char* what) {
  int n = 0;
  for (size_t at = 0; (at = log().find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

std::vector<pid_t> ServeProcess::children() const {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "stat");
    std::string stat;
    if (!std::getline(f, stat)) continue;
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid) parent[std::atoi(e.path().filename().c_str())] = ppid;
  }
  std::vector<pid_t> out;
  for (auto [pid, p] : parent) {
    for (pid_t up = p; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == pid_) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

}  // namespace web_test
