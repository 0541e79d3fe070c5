#pragma once
// A browser visitor as a transport: the program's output goes into the VGA terminal model
// (the window's), whose changed cells go to the page as screen messages; the page's keys come
// back through the window's key translation. A page that cannot keep up gets fewer, larger
// updates, never a growing queue: only one message is in flight at a time and the model is
// the buffer.
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "serve/event_loop.h"
#include "serve/transport.h"
#include "serve/web/screen_wire.h"
#include "serve/web/web_channel.h"
#include "platform/vga_term/term_model.h"

namespace serve::web {

class WebServer;
class WebTransport;

// Screen updates of all browser sessions leave together, at most once a frame: one wake of
// the WebSocket thread carries every page's update, not one wake per program write.
class FrameTick {
 public:
  static constexpr auto kFrame = std::chrono::milliseconds(20);
  explicit FrameTick(EventLoop& loop) : loop_(loop) {}
  ~FrameTick();
  void request(WebTransport* t);
  void forget(WebTransport* t);

 private:
  void tick();
  EventLoop& loop_;
  EventLoop::TimerId timer_ = 0;
  std::set<WebTransport*> due_, now_;
};

class WebTransport : public Transport {
 public:
  // The terminal type the programs are told: libvterm reads xterm's sequences.
  static constexpr const char* kTerminalType = "xterm-256color";

  WebTransport(FrameTick& tick, WebServer& server, std::shared_ptr<WebChannel> channel,
               const std::string& title);
  ~WebTransport() override;

  void set_events(TransportEvents* events) override { events_ = events; }
  size_t send(std::string_view bytes) override;
  size_t pending() const override;
  void close(const std::string& why) override;
  std::string protocol() const override { return "web"; }
  std::string remote_address() const override { return channel_->address; }
  std::string terminal_type() const override { return kTerminalType; }
  // The page's terminal model reads UTF-8: no character set test is needed.
  std::string charset_request() const override { return "utf8"; }
  int cols() const override { return model_.cols(); }
  int rows() const override { return model_.rows(); }

  // The thread reported the channel: messages from the page, a drained queue or the end.
  void channel_changed();
  uint64_t id() const { return channel_->id; }
  // The tick's frame has come.
  void paced_update();

 private:
  void schedule_update();
  void update();
  void push(std::string message);
  void end(const std::string& why);

  FrameTick& tick_;
  WebServer& server_;
  std::shared_ptr<WebChannel> channel_;
  TransportEvents* events_ = nullptr;
  qwin::TermModel model_;
  ScreenEncoder encoder_;
  bool update_scheduled_ = false;
  bool closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace serve::web
