/*
 * Serves telnet visitors on the event loop. TelnetFront puts each new connection into
 * negotiating_, where TelnetProtocol trades options until it has settled or the settle time runs
 * out; then the connection is handed over and set_events() gives it a listener. Received bytes
 * pass through the protocol, which yields keys and size changes, and everything the connection
 * sends waits in the protocol's wire buffer until flush() can write it. begin() has to come first,
 * as it registers the descriptor with the loop.
 */
#include "serve/telnet_front.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "serve/telnet_protocol.h"

namespace serve {

// What the socket could not take yet stays in the protocol's wire buffer, up to this much;
// send() takes nothing more while it is full.
constexpr size_t kWireLimit = 64 * 1024;
// Keys typed before the program starts are kept up to this much.
constexpr size_t kEarlyInputLimit = 4096;

class TelnetConnection : public Transport {
 public:
  TelnetConnection(EventLoop& loop, TelnetFront& front, Peer peer)
      : loop_(loop), front_(&front), peer_(std::move(peer)) {}
  ~TelnetConnection() override { shut(); }

  void begin(Clock::time_point settle_by) {
    proto_.start();
    loop_.watch(peer_.fd, POLLIN, [this](int revents) { on_socket(revents); });
    // Only after watch(), since flush() changes the events of a descriptor the loop must already
    // know.
    flush();
    settle_timer_ = loop_.after(settle_by - loop_.now(), [this] {
      // A client that never answers is handed over all the same. The id is cleared because a timer
      // that has fired has nothing left to cancel.
      settle_timer_ = 0;
      if (front_) front_->settled(this);
    });
  }

  // Transport
  void set_events(TransportEvents* e) override {
    events_ = e;
    // Marks the handover: from now on nothing here calls settled() again.
    front_ = nullptr;
    if (settle_timer_) loop_.cancel(settle_timer_);
    settle_timer_ = 0;
    if (!early_.empty() && events_) {
      std::string keys = std::exchange(early_, {});
      loop_.defer([this, keys, alive = alive_] {
        if (*alive && events_) events_->on_input(keys);
      });
    }
  }
  size_t send(std::string_view bytes) override {
    if (peer_.fd < 0 || proto_.wire().size() >= kWireLimit) return 0;
    // With 65000 bytes waiting, a 1000-byte call takes 536, and the caller keeps 464.
    size_t n = std::min(bytes.size(), kWireLimit - proto_.wire().size());
    proto_.send(bytes.substr(0, n));
    flush();
    return n;
  }
  size_t pending() const override { return const_cast<TelnetProtocol&>(proto_).wire().size(); }
  void close(const std::string&) override {
    // One last try; what the socket does not take now is dropped.
    flush();
    shut();
  }
  std::string protocol() const override { return "telnet"; }
  std::string remote_address() const override { return peer_.address; }
  std::string terminal_type() const override { return proto_.terminal_type(); }
  int cols() const override { return proto_.cols(); }
  int rows() const override { return proto_.rows(); }

  const Peer& peer() const { return peer_; }

 private:
  void on_socket(int revents) {
    if (revents & POLLOUT) {
      flush();
      if (events_ && proto_.wire().size() < kWireLimit) events_->on_writable();
      // on_writable() may have closed the connection.
      if (peer_.fd < 0) return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = ::recv(peer_.fd, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        gone(n == 0 ? "visitor closed the connection" : "connection error");
        return;
      }
      if (n < 0) return;
      proto_.receive(std::string_view(buf, static_cast<size_t>(n)));
      std::string keys = proto_.take_input();
      // Sends the replies that receive() may have put on the wire.
      flush();
      if (events_) {
        // The new size goes first, so that keys typed after it meet a program that knows it.
        if (proto_.take_resize()) events_->on_resize(proto_.cols(), proto_.rows());
        if (!keys.empty()) events_->on_input(keys);
      } else {
        early_ += keys.substr(0, kEarlyInputLimit - std::min(kEarlyInputLimit, early_.size()));
        if (front_ && proto_.settled()) front_->settled(this);
      }
    }
  }
  void flush() {
    std::string& w = proto_.wire();
    while (peer_.fd >= 0 && !w.empty()) {
      ssize_t n = ::send(peer_.fd, w.data(), w.size(), MSG_NOSIGNAL);
      if (n > 0) {
        w.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
      // The visitor is gone; the reading side reports it.
      w.clear();
      break;
    }
    // POLLOUT is asked for only while bytes wait; an idle socket is nearly always writable and
    // would wake the loop constantly.
    if (peer_.fd >= 0) loop_.set_events(peer_.fd, w.empty() ? POLLIN : POLLIN | POLLOUT);
  }
  void gone(const std::string& why) {
    shut();
    report_gone(events_, front_, this, why);
  }
  void shut() {
    *alive_ = false;
    if (settle_timer_) loop_.cancel(settle_timer_);
    settle_timer_ = 0;
    if (peer_.fd >= 0) {
      // Unwatched before the close, because the number can at once belong to a new connection.
      loop_.unwatch(peer_.fd);
      ::close(peer_.fd);
      peer_.fd = -1;
    }
  }

  EventLoop& loop_;
  TelnetFront* front_;
  Peer peer_;
  TelnetProtocol proto_;
  TransportEvents* events_ = nullptr;
  EventLoop::TimerId settle_timer_ = 0;
  std::string early_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

TelnetFront::TelnetFront(EventLoop& loop, TransportSink& sink, Clock::duration settle)
    : loop_(loop),
      settle_(settle),
      negotiating_(std::make_unique<Handshakes<TelnetConnection>>(loop, sink, "telnet")) {}

TelnetFront::~TelnetFront() = default;

void TelnetFront::start(Peer peer, Clock::time_point deadline) {
  TelnetConnection* raw =
      negotiating_->add(std::make_unique<TelnetConnection>(loop_, *this, std::move(peer)));
  // Called after add(), so settled() finds the connection in negotiating_. With 10 seconds to the
  // deadline and a settle time of 2, the timer runs 2 seconds.
  raw->begin(std::min(deadline, loop_.now() + settle_));
}

void TelnetFront::refuse(Peer peer, const std::string& message) {
  // One try to tell the visitor why, never waiting for the socket.
  std::string line = message + "\r\n";
  (void)::send(peer.fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(peer.fd);
}

void TelnetFront::settled(TelnetConnection* c) { negotiating_->ready(c); }

void TelnetFront::failed(TelnetConnection* c, const std::string& why) { negotiating_->failed(c, why); }

void TelnetFront::shutdown() { negotiating_->close_all(); }

}  // namespace serve
