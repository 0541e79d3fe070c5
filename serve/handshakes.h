#pragma once
// The connections a protocol front end holds until their handshake is over: each is handed
// to the server as a Transport, or dropped with one log line, always outside the protocol
// library's callbacks (after the loop's round).
#include <map>
#include <memory>
#include <string>

#include "serve/listener.h"

namespace serve {

template <class Connection>  // a Transport with peer()
class Handshakes {
 public:
  Handshakes(EventLoop& loop, TransportSink& sink, std::string protocol)
      : loop_(loop), sink_(sink), protocol_(std::move(protocol)) {}

  Connection* add(std::unique_ptr<Connection> c) {
    Connection* raw = c.get();
    open_[raw] = std::move(c);
    return raw;
  }
  bool contains(Connection* c) const { return open_.count(c) != 0; }

  void ready(Connection* c) {
    auto box = take(c);
    if (!box) return;
    loop_.defer([this, box] {
      if (*box) sink_.transport_ready(std::move(*box));
    });
  }
  void failed(Connection* c, const std::string& why) {
    auto box = take(c);
    if (!box) return;
    Peer peer = c->peer();
    loop_.defer([this, box, peer, why] {
      box->reset();
      sink_.connection_failed(peer, protocol_, why);
    });
  }
  void close_all() {
    for (auto& [raw, c] : open_) c->close("server shutting down");
    open_.clear();
  }

 private:
  std::shared_ptr<std::unique_ptr<Connection>> take(Connection* c) {
    auto it = open_.find(c);
    if (it == open_.end()) return nullptr;
    auto box = std::make_shared<std::unique_ptr<Connection>>(std::move(it->second));
    open_.erase(it);
    return box;
  }

  EventLoop& loop_;
  TransportSink& sink_;
  std::string protocol_;
  std::map<Connection*, std::unique_ptr<Connection>> open_;
};

// A connection that has gone tells whoever holds it: the session once it was handed over
// (events), the front end before (front->failed).
template <class Front, class Connection>
void report_gone(TransportEvents*& events, Front* front, Connection* c, const std::string& why) {
  if (events) {
    TransportEvents* e = events;
    events = nullptr;
    e->on_closed(why);
  } else if (front) {
    front->failed(c, why);
  }
}

}  // namespace serve
