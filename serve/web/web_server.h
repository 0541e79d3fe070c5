#pragma once
// HTTP and WebSocket for visitors' browsers, with libwebsockets. The server's listener
// accepts the connection (its limits apply) and hands the socket over; this serves the
// page's files from memory and turns an upgrade to the "qpack-screen" protocol on /session
// into a channel for a session.
//
// libwebsockets as built by Debian has no hook for another program's poll loop other than
// libuv, libev and GLib, so it serves on a thread of its own; everything else stays on the
// server's loop. The two meet in WebChannel and wake each other with an eventfd (the loop)
// and lws_cancel_service (this thread).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve/web/page_assets.h"
#include "serve/web/web_channel.h"

struct lws_context;
struct lws_vhost;
struct lws;

namespace serve::web {

class WebServer {
 public:
  struct Events {
    // Called on the loop's thread, from drain().
    std::function<void(std::shared_ptr<WebChannel>)> opened;  // a page's session began
    std::function<void(WebChannel&)> changed;  // messages came, the outbox drained, or it closed
    // A connection ended without becoming a session (it fetched the page's files, or nothing).
    std::function<void(const std::string& address)> ended_early;
  };

  WebServer(const PageAssets& assets, Events events);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Readable when drain() has work; the loop watches it.
  int wake_fd() const { return wake_fd_; }
  // Reports what came from the thread (the Events).
  void drain();

  // Takes over an accepted socket (non-blocking) of a visitor at address.
  void adopt(int fd, const std::string& address);
  // Tells the thread that a channel has messages or is to close.
  void kick(WebChannel& channel);

  // Only for the thread's callbacks.
  struct Conn;
  int on_http(lws* wsi, int reason, void* user, void* in, size_t len);
  int on_ws(lws* wsi, int reason, void* user, void* in, size_t len);

 private:
  void run();
  void wake_loop();
  void service_requests();
  void connection_gone(lws* wsi);

  const PageAssets& assets_;
  Events events_;
  int wake_fd_ = -1;
  lws_context* context_ = nullptr;
  lws_vhost* vhost_ = nullptr;
  std::atomic<bool> stop_{false};
  // Each side wakes the other once for whatever piles up before it looks.
  std::atomic<bool> loop_woken_{false}, thread_woken_{false};
  std::thread thread_;

  std::mutex mutex_;  // the requests and reports below
  std::vector<std::pair<int, std::string>> to_adopt_;
  std::vector<WebChannel*> kicked_;
  std::vector<std::shared_ptr<WebChannel>> opened_, changed_;
  std::vector<std::string> ended_early_;
  uint64_t next_id_ = 1;
};

}  // namespace serve::web
