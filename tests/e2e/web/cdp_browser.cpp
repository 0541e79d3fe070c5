/*
 * Runs a Chromium process and exchanges DevTools messages with it over two pipes. call() is the
 * core: it numbers a message, send() writes it and wait_for() reads until the answer with that
 * number comes, so opening a tab, a script or a key press blocks until the browser has answered.
 * One command is under way at a time, and other messages arriving meanwhile are dropped. When the
 * start fails, pid_ stays -1 and call() throws before touching the pipes.
 */
#include "tests/e2e/web/cdp_browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace cdp {

namespace {

// The keyCode browsers give the keys the tests press, so that the page sees what a real key
// press gives it.
int key_code(const std::string& key, const std::string& code) {
  // Letters give their capital's code, so "a" and "A" are both 65; digits and the space stand for
  // themselves.
  if (key.size() == 1) {
    char c = key[0];
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return c;
  }
  if (code.rfind("Numpad", 0) == 0 && code.size() == 7) return 96 + (code[6] - '0');
  // "F5" gives 111 + 5 = 116, "F12" gives 123.
  if (key.size() > 1 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9')
    return 111 + std::stoi(key.substr(1));
  static const std::pair<const char*, int> kCodes[] = {
      {"Backspace", 8},   {"Tab", 9},        {"Enter", 13},  {"Escape", 27},    {"PageUp", 33},
      {"PageDown", 34},   {"End", 35},       {"Home", 36},   {"ArrowLeft", 37}, {"ArrowUp", 38},
      {"ArrowRight", 39}, {"ArrowDown", 40}, {"Insert", 45}, {"Delete", 46},
  };
  for (const auto& [name, k] : kCodes)
    if (key == name) return k;
  return 0;
}

}  // namespace

Browser::Browser(const std::string& executable) {
  if (executable.empty()) return;
  char dir[] = "/tmp/qpack-chromium-XXXXXX";
  if (!mkdtemp(dir)) return;
  profile_ = dir;
  int in[2], out[2];  // in: we write, the browser reads fd 3; out: it writes fd 4
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> args = {executable,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile_,
                                   "--remote-debugging-pipe",
                                   "--window-size=1024,800",
                                   "about:blank"};
  // Chromium's own sandbox cannot run as root; only then is it switched off.
  if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The pipes are close-on-exec but the copies made by dup2 are not, so the browser keeps 3 and 4
  // and does not inherit this side's ends.
  posix_spawn_file_actions_adddup2(&fa, in[0], 3);
  posix_spawn_file_actions_adddup2(&fa, out[1], 4);
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0 && !getenv("QPACK_CHROMIUM_LOG")) {
    posix_spawn_file_actions_adddup2(&fa, devnull, 1);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  }
  // argv points into the strings of args, so args must be complete by now and outlive the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&fa);
  if (devnull >= 0) ::close(devnull);
  ::close(in[0]);
  ::close(out[1]);
  // The browser's ends are already closed here. Were out[1] still open on this side, read() in
  // wait_for() would not report end of file once the browser is gone.
  to_browser_ = in[1];
  from_browser_ = out[0];
}

Browser::~Browser() {
  // The browser is reaped before its profile is removed, so it cannot write there meanwhile. It
  // has 5 seconds to end on SIGTERM before SIGKILL.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(20000);
    }
  }
  if (to_browser_ >= 0) ::close(to_browser_);
  if (from_browser_ >= 0) ::close(from_browser_);
  std::error_code ec;
  if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
}

void Browser::send(const Json& message) {
  std::string s = message.dump();
  s += '\0';
  // write() may take only part of a long message; the loop goes on from where it stopped.
  for (size_t at = 0; at < s.size();) {
    ssize_t n = write(to_browser_, s.data() + at, s.size() - at);
    if (n <= 0) throw std::runtime_error("the browser's pipe is closed");
    at += static_cast<size_t>(n);
  }
}

Json Browser::wait_for(int id) {
  auto end = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    // buffer_ outlives the call because one read can bring several messages or end inside one; the
    // unfinished rest waits for the next read. Text that does not parse yields a discarded value,
    // not an exception, and is skipped. An event has no id and counts as -1, which matches no
    // command since ids start at 1.
    for (size_t nul; (nul = buffer_.find('\0')) != std::string::npos;) {
      Json m = Json::parse(buffer_.substr(0, nul), nullptr, false);
      buffer_.erase(0, nul + 1);
      if (m.is_object() && m.value("id", -1) == id) return m;  // events are not waited for
    }
    // The deadline covers the whole wait, so a stream of events does not extend it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the browser did not answer in time");
    pollfd p{from_browser_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[65536];
    ssize_t n = read(from_browser_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("the browser ended");
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

Json Browser::call(const std::string& method, const Json& params, const std::string& session) {
  if (!ok()) throw std::runtime_error("no browser");
  Json m = {{"id", next_id_++}, {"method", method}, {"params", params}};
  if (!session.empty()) m["sessionId"] = session;
  send(m);
  Json answer = wait_for(m["id"]);
  if (answer.contains("error")) throw std::runtime_error(method + ": " + answer["error"].dump());
  return answer["result"];
}

Tab Browser::open(const std::string& url) {
  Tab t;
  t.target = call("Target.createTarget", {{"url", url}})["targetId"];
  // With flatten, commands for the tab use the same pipe and name it by a top-level sessionId,
  // which call() adds.
  t.session = call("Target.attachToTarget", {{"targetId", t.target}, {"flatten", true}})["sessionId"];
  return t;
}

void Browser::close(const Tab& tab) { call("Target.closeTarget", {{"targetId", tab.target}}); }

Json Browser::evaluate(const Tab& tab, const std::string& expression) {
  Json r = call("Runtime.evaluate",
                {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, tab.session);
  if (r.contains("exceptionDetails"))
    throw std::runtime_error("script failed: " + r["exceptionDetails"].dump());
  // An undefined result carries no value and comes back as null.
  return r["result"].value("value", Json());
}

void Browser::key(const Tab& tab, const std::string& key, const std::string& code, int modifiers) {
  Json down = {{"type", "keyDown"},
               {"key", key},
               {"code", code},
               {"modifiers", modifiers},
               {"windowsVirtualKeyCode", key_code(key, code)}};
  // Text is sent only without Alt and Ctrl (mask 1 | 2 = 3): Shift with "A" gives 8 & 3 = 0 and
  // types it, Ctrl with "c" gives 2 and does not.
  if (key.size() == 1 && !(modifiers & 3)) down["text"] = key;
  call("Input.dispatchKeyEvent", down, tab.session);
  Json up = down;
  up["type"] = "keyUp";
  up.erase("text");
  call("Input.dispatchKeyEvent", up, tab.session);
}

}  // namespace cdp
