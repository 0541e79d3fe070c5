#pragma once
// Headless Chromium for tests and benchmarks, driven through its DevTools protocol on a pipe
// (--remote-debugging-pipe: JSON messages ended by NUL on descriptors 3 and 4), so no
// WebSocket client and no port of its own are needed. Each browser has a new empty profile,
// removed at the end; the browser ends with the object.
#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace cdp {

using Json = nlohmann::json;

struct Tab {
  std::string target, session;
};

class Browser {
 public:
  // An empty executable means none is installed: ok() is false.
  explicit Browser(const std::string& executable);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  bool ok() const { return pid_ > 0; }
  // A command's result; throws std::runtime_error with the browser's error or on a timeout.
  Json call(const std::string& method, const Json& params, const std::string& session = {});

  Tab open(const std::string& url);
  void close(const Tab& tab);
  // The value of a JavaScript expression in the tab (promises are awaited).
  Json evaluate(const Tab& tab, const std::string& expression);
  // A key pressed and released as the browser reports it: key and code as in KeyboardEvent;
  // modifiers: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift.
  void key(const Tab& tab, const std::string& key, const std::string& code, int modifiers = 0);

 private:
  void send(const Json& message);
  Json wait_for(int id);

  pid_t pid_ = -1;
  int to_browser_ = -1, from_browser_ = -1;
  std::string profile_, buffer_;
  int next_id_ = 1;
  std::chrono::seconds timeout_{30};
};

}  // namespace cdp
