/*
 * Starts the server in a fresh temporary directory and learns about it from outside: the port and
 * the session counts come from its log, its descendants from /proc. Without a directory no server
 * is made, and the accessors return -1 or empty strings.
 */
#include "tests/e2e/web/serve_process.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/e2e/poll_until.h"
#include "tests/e2e/serve_server.h"

namespace web_test {

ServeProcess::ServeProcess(const std::string& program, const std::vector<std::string>& more_args) {
  char dir[] = "/tmp/qpack-web-serve-XXXXXX";
  if (!mkdtemp(dir)) return;
  // The server, as root, runs the programs as nobody, who must be able to reach the state.
  chmod(dir, 0755);
  dir_ = dir;
  std::vector<std::string> args = {"--http", "0", "--program", program};
  args.insert(args.end(), more_args.begin(), more_args.end());
  server_ = std::make_unique<e2e::ServeProcess>(dir_, args, QPACK_PACK_DIR);
  const std::string mark = "listening for browsers on http://127.0.0.1:";
  // A server that ends early stops the wait too, leaving port_ at 0.
  e2e::poll_until([&] { return log().find(mark) != std::string::npos || !server_->running(); },
                  std::chrono::seconds(20));
  std::string l = log();
  size_t at = l.find(mark);
  if (at != std::string::npos) port_ = std::atoi(l.c_str() + at + mark.size());
}

ServeProcess::~ServeProcess() {
  // The server must be gone before the directory it keeps its state in.
  server_.reset();
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

pid_t ServeProcess::pid() const { return server_ ? server_->pid() : -1; }
std::string ServeProcess::state() const { return server_ ? server_->state().string() : std::string(); }
std::string ServeProcess::log() const { return server_ ? server_->log() : std::string(); }

int ServeProcess::count(const char* what) const {
  const std::string l = log();
  int n = 0;
  for (size_t at = 0; (at = l.find(what, at)) != std::string::npos; ++at) ++n;
  return n;
}

std::vector<pid_t> ServeProcess::children() const {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "stat");
    std::string stat;
    if (!std::getline(f, stat)) continue;
    // The command name in parentheses may itself hold spaces or ")", so the last one counts: in
    // "12 (a) b) S 7" the state is S and the parent 7.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    if (rest >> state >> ppid) parent[std::atoi(e.path().filename().c_str())] = ppid;
  }
  std::vector<pid_t> out;
  // Climbs from each process towards the root: with server 50, 60 under it and 70 under 60, 70
  // goes 60, 50 and is listed. The count() test keeps the lookup from adding entries during the
  // iteration.
  for (auto [p, up] : parent) {
    for (; up > 1; up = parent.count(up) ? parent[up] : 0)
      if (up == pid()) {
        out.push_back(p);
        break;
      }
  }
  return out;
}

}  // namespace web_test
