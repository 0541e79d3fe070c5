#include "serve/web/web_front.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "serve/web/web_transport.h"

namespace serve::web {

namespace {

// The transport handed to the session: the front hears of its end through it.
class FrontTransport : public WebTransport {
 public:
  FrontTransport(WebFront& front, FrameTick& tick, WebServer& server, std::shared_ptr<WebChannel> channel,
                 const std::string& title)
      : WebTransport(tick, server, std::move(channel), title), front_(front) {}
  ~FrontTransport() override { front_.forget(id()); }

 private:
  WebFront& front_;
};

}  // namespace

WebFront::WebFront(EventLoop& loop, TransportSink& sink, const std::string& title)
    : loop_(loop), sink_(sink), assets_(title), tick_(std::make_unique<FrameTick>(loop)) {
  WebServer::Events events;
  events.opened = [this](const std::shared_ptr<WebChannel>& channel) {
    if (stopped_) return;  // its WebSocket closes with the server
    auto t = std::make_unique<FrontTransport>(*this, *tick_, *server_, channel, assets_.title());
    transports_[channel->id] = t.get();
    sink_.transport_ready(std::move(t));
  };
  events.changed = [this](WebChannel& channel) {
    auto it = transports_.find(channel.id);
    if (it != transports_.end()) it->second->channel_changed();
  };
  events.ended_early = [this](const std::string& address) {
    Peer peer;
    peer.address = address;
    sink_.connection_failed(peer, "web", "no page session (files only, or nothing)");
  };
  server_ = std::make_unique<WebServer>(assets_, std::move(events));
  loop_.watch(server_->wake_fd(), POLLIN, [this](int) { server_->drain(); });
}

WebFront::~WebFront() {
  loop_.unwatch(server_->wake_fd());
  server_.reset();
}

void WebFront::start(Peer peer, Clock::time_point) {
  // libwebsockets keeps its own handshake and idle timeouts.
  if (stopped_) {
    ::close(peer.fd);
    return;
  }
  server_->adopt(peer.fd, peer.address);
}

void WebFront::refuse(Peer peer, const std::string& message) {
  std::string body = message + "\n";
  std::string reply =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\nRetry-After: 60\r\n\r\n" + body;
  // A fresh socket has room for this much; what does not fit is dropped with the connection.
  [[maybe_unused]] ssize_t n = ::send(peer.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(peer.fd);
}

void WebFront::shutdown() { stopped_ = true; }

}  // namespace serve::web
