/*
 * Accepts TCP connections on the event loop and passes each on as a Peer. The constructor binds
 * the socket and watches it; on_ready() then takes what is waiting and sends each peer through the
 * hook, if one is set, to admit_and_start(), which gives it to the front end to start or to
 * refuse. The descriptor travels with the Peer, so whoever holds that last has to close it.
 */
#include "serve/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace serve {

std::string host_port(const std::string& address, int port) {
  // A colon marks an IPv6 address, and the brackets keep its own colons apart from the one before
  // the port.
  if (address.find(':') != std::string::npos) return "[" + address + "]:" + std::to_string(port);
  return address + ":" + std::to_string(port);
}

namespace {

// port may be null. For any other address family the text is empty and *port stays as it was.
std::string numeric(const sockaddr_storage& ss, int* port) {
  char buf[INET6_ADDRSTRLEN] = "";
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    if (port) *port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    // An IPv4 visitor on a dual-stack socket is counted by its IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
      // The last four of the sixteen bytes hold the IPv4 address.
      inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    }
    if (port) *port = ntohs(a->sin6_port);
  }
  return buf;
}

}  // namespace

TcpListener::TcpListener(EventLoop& loop, const std::string& address, int port, ProtocolFront& front,
                         Admission admit, Clock::duration handshake_time)
    : loop_(loop), front_(front), admit_(std::move(admit)), handshake_(handshake_time), address_(address) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, address.c_str(), &a4->sin_addr) == 1) {
    a4->sin_family = AF_INET;
    a4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *a4;
  } else if (inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr) == 1) {
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *a6;
  } else {
    // Host names are not looked up: what neither inet_pton call can read ends here.
    throw std::runtime_error("not a numeric address: " + address);
  }
  fd_ = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // An IPv6 listener leaves IPv4 alone, so a second listener can have the same port there.
  if (ss.ss_family == AF_INET6) setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd_, 512) != 0) {
    // Saved first, since closing the socket may change errno.
    std::string why = std::strerror(errno);
    ::close(fd_);
    throw std::runtime_error("cannot listen on " + host_port(address, port) + ": " + why);
  }
  sockaddr_storage bound{};
  socklen_t blen = sizeof bound;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &blen);
  // Asked of the socket because with port 0 the system picks the number.
  numeric(bound, &port_);
  // Comes last because a constructor that throws runs no destructor, and the loop would keep a
  // callback into a dead object.
  loop_.watch(fd_, POLLIN, [this](int) { on_ready(); });
}

TcpListener::~TcpListener() { close(); }

// May be called more than once; the destructor calls it again. The loop forgets the descriptor
// before it is closed, as the system may soon give the same number to another connection.
void TcpListener::close() {
  if (fd_ < 0) return;
  loop_.unwatch(fd_);
  ::close(fd_);
  fd_ = -1;
}

void TcpListener::on_ready() {
  // A bounded batch a round, so a flood of connections cannot starve the visitors.
  for (int n = 0; n < 64 && fd_ >= 0; ++n) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;  // EAGAIN, or a connection gone before it was taken
    int one = 1;
    // Sends small writes at once, where the system would otherwise hold them back to join them.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Peer peer;
    peer.fd = fd;
    peer.address = numeric(ss, &peer.port);
    peer.local_address = address_;
    // Taken before the hook runs, so the time a hook spends counts against the handshake time.
    peer.accepted = loop_.now();
    if (hook_) {
      hook_(std::move(peer), [this](Peer p) { admit_and_start(std::move(p)); });
    } else {
      admit_and_start(std::move(peer));
    }
  }
}

void TcpListener::admit_and_start(Peer peer) {
  std::string message;
  // Comes after the hook, so the limits apply to the address the hook may have put in. Without an
  // admission function each peer comes in.
  if (admit_ && !admit_(peer, message)) {
    front_.refuse(std::move(peer), message);
    return;
  }
  Clock::time_point deadline = peer.accepted + handshake_;
  front_.start(std::move(peer), deadline);
}

}  // namespace serve
