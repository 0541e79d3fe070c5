#pragma once
// How visitors come in: a listening socket on the event loop hands each accepted connection
// through an optional hook (where, for example, a PROXY protocol header is read to learn the
// visitor's real address) to the server's admission (limits per address), then to the
// protocol front end that speaks with the visitor until a Transport is ready.
//
// Adding a kind of connection is one more ProtocolFront; adding a preamble is one more
// ConnectionHook. Neither needs a change of the loop or the sessions.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serve/event_loop.h"
#include "serve/transport.h"

namespace serve {

// One accepted connection before its protocol starts.
struct Peer {
  int fd = -1;          // non-blocking, close-on-exec; owned by whoever holds the Peer
  std::string address;  // numeric, without brackets or port
  std::string local_address;
  int port = 0;
  Clock::time_point accepted{};
};

// Reads or checks something before the protocol starts. Calls proceed(peer) (possibly with
// a changed address) when done, or closes the descriptor and calls nothing to refuse.
// May finish later on the loop (it then watches the descriptor itself); must finish or
// refuse within the handshake time, after which the server closes the connection.
using ConnectionHook = std::function<void(Peer peer, std::function<void(Peer)> proceed)>;

// Where a front end delivers what it made.
class TransportSink {
 public:
  virtual ~TransportSink() = default;
  // The visitor's terminal is known: start a session on this transport.
  virtual void transport_ready(std::unique_ptr<Transport> t) = 0;
  // The connection ended before that (a failed handshake, a vanished client): one log line.
  virtual void connection_failed(const Peer& peer, const std::string& protocol, const std::string& why) = 0;
};

// A protocol spoken on accepted connections.
class ProtocolFront {
 public:
  virtual ~ProtocolFront() = default;
  virtual std::string protocol() const = 0;
  // Takes over the connection. The front end must end it (closing the descriptor and
  // reporting connection_failed) if its handshake is not done by deadline.
  virtual void start(Peer peer, Clock::time_point deadline) = 0;
  // A message for a connection refused by the limits, in the protocol's own form where it
  // has one (a telnet visitor sees a line; SSH simply closes); then the descriptor is closed.
  virtual void refuse(Peer peer, const std::string& message) = 0;
  // Stop accepting (the server is ending): connections in their handshake are closed.
  virtual void shutdown() = 0;
};

// Admission: true when the peer may come in; else message says why (shown where possible).
using Admission = std::function<bool(const Peer& peer, std::string& message)>;

// A listening TCP socket on the loop (IPv4 or IPv6).
class TcpListener {
 public:
  // address: numeric ("127.0.0.1", "::1", "0.0.0.0", "::"); throws std::runtime_error.
  TcpListener(EventLoop& loop, const std::string& address, int port, ProtocolFront& front, Admission admit,
              Clock::duration handshake_time);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  void set_hook(ConnectionHook hook) { hook_ = std::move(hook); }
  int port() const { return port_; }  // the bound port (useful with port 0)
  std::string address() const { return address_; }
  void close();  // stops listening

 private:
  void on_ready();
  void admit_and_start(Peer peer);
  EventLoop& loop_;
  ProtocolFront& front_;
  Admission admit_;
  Clock::duration handshake_;
  ConnectionHook hook_;
  std::string address_;
  int fd_ = -1;
  int port_ = 0;
};

// "[::1]:2222" or "127.0.0.1:2222" for messages.
std::string host_port(const std::string& address, int port);

}  // namespace serve
