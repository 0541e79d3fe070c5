#pragma once
// Browser-protocol visitors for the benchmarks: WebSocket clients (libwebsockets) that speak
// the page's protocol, count what comes on the wire and keep the screen's glyphs, so a
// benchmark can wait for a text and press keys as the page would.
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct lws;
struct lws_context;

namespace web_bench {

struct Visitor {
  lws* wsi = nullptr;
  bool open = false, closed = false;
  uint64_t payload = 0, wire = 0, messages = 0;  // wire: payload plus frame headers
  std::string partial;
  int rows = 0, cols = 0;
  std::vector<uint8_t> glyphs;  // the screen's glyph bytes, row by row
  std::deque<std::string> outbox;

  std::string text() const;  // the screen's glyphs, a line a row
  bool shows(const std::string& s) const { return text().find(s) != std::string::npos; }
  void key(const std::string& key_value, const std::string& code = "");
  void apply(const std::string& message);
};

class Visitors {
 public:
  explicit Visitors(int port);
  ~Visitors();
  Visitor& add();  // connects a new visitor
  // Serves the connections for about ms milliseconds.
  void service(int ms);
  std::vector<std::unique_ptr<Visitor>>& all() { return visitors_; }

 private:
  lws_context* context_ = nullptr;
  int port_;
  std::vector<std::unique_ptr<Visitor>> visitors_;
};

}  // namespace web_bench
