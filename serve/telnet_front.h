#pragma once
// Telnet visitors: the negotiation (telnet_protocol.h) on a socket of the event loop. A
// connection becomes a Transport once the client has told its size and terminal type, or
// after a short wait for clients that never answer.
#include <map>
#include <memory>

#include "serve/handshakes.h"
#include "serve/listener.h"

namespace serve {

class TelnetConnection;

class TelnetFront : public ProtocolFront {
 public:
  TelnetFront(EventLoop& loop, TransportSink& sink, Clock::duration settle = std::chrono::seconds(2));
  ~TelnetFront() override;
  std::string protocol() const override { return "telnet"; }
  void start(Peer peer, Clock::time_point deadline) override;
  void refuse(Peer peer, const std::string& message) override;
  void shutdown() override;

  // Called by a connection in its negotiation.
  void settled(TelnetConnection* c);
  void failed(TelnetConnection* c, const std::string& why);

 private:
  EventLoop& loop_;
  Clock::duration settle_;
  std::unique_ptr<Handshakes<TelnetConnection>> negotiating_;
};

}  // namespace serve
