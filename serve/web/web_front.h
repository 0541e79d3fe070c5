#pragma once
// The browser's way in, as one more protocol of the server: accepted connections go to the
// HTTP and WebSocket thread, and each page that opens its session becomes a transport.
#include <map>
#include <memory>

#include "serve/listener.h"
#include "serve/web/page_assets.h"
#include "serve/web/web_server.h"
#include "serve/web/web_transport.h"

namespace serve::web {

class WebFront : public ProtocolFront {
 public:
  WebFront(EventLoop& loop, TransportSink& sink, const std::string& title);
  ~WebFront() override;

  std::string protocol() const override { return "web"; }
  void start(Peer peer, Clock::time_point deadline) override;
  void refuse(Peer peer, const std::string& message) override;
  void shutdown() override;

  // Only for the transports: they leave the front when they end.
  void forget(uint64_t id) { transports_.erase(id); }

 private:
  EventLoop& loop_;
  TransportSink& sink_;
  PageAssets assets_;
  std::unique_ptr<FrameTick> tick_;
  std::unique_ptr<WebServer> server_;
  std::map<uint64_t, WebTransport*> transports_;
  bool stopped_ = false;
};

}  // namespace serve::web
