/*
 * Makes a hook that reads the PROXY header from a trusted balancer's connection and passes the
 * peer on under the visitor's address. A connection either goes to `proceed` or is closed, after a
 * bad header, a health check, a timeout or a hangup. The timer and the socket callback share one
 * Reading, whose `over` flag lets only the first outcome count.
 */
#include "serve/proxy_hook.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "serve/proxy_protocol.h"

namespace serve {

namespace {

// Tries the text as IPv4 and then as IPv6; an address that is neither is not trusted.
bool trusted_address(const std::vector<AddressRange>& ranges, const std::string& address) {
  sockaddr_storage ss{};
  auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, address.c_str(), &a4->sin_addr) == 1)
    a4->sin_family = AF_INET;
  else if (inet_pton(AF_INET6, address.c_str(), &a6->sin6_addr) == 1)
    a6->sin6_family = AF_INET6;
  else
    return false;
  return address_in_ranges(ranges, reinterpret_cast<const sockaddr*>(&ss));
}

// One connection whose header is being read.
struct Reading {
  Peer peer;
  std::string got;
  EventLoop::TimerId timer = 0;
  bool over = false;
};

}  // namespace

// The hook keeps a reference to the loop, which must outlive it.
ConnectionHook proxy_protocol_hook(EventLoop& loop, std::vector<AddressRange> trusted,
                                   Clock::duration time_limit, std::function<void(const std::string&)> log) {
  return [&loop, trusted = std::move(trusted), time_limit, log = std::move(log)](
             Peer peer, std::function<void(Peer)> proceed) {
    // Made before the peer is moved away, and it keeps naming the balancer in the log.
    const std::string from = host_port(peer.address, peer.port);
    if (!trusted_address(trusted, peer.address)) {
      ::close(peer.fd);
      log("refused " + from + ": not a trusted proxy (--trusted-proxy)");
      return;
    }
    auto r = std::make_shared<Reading>();
    r->peer = std::move(peer);
    auto end = [&loop, r](const std::string& why, const std::function<void(const std::string&)>& say) {
      if (r->over) return;
      r->over = true;
      // Unwatch before closing: the system may give the same descriptor number to the next
      // connection.
      loop.unwatch(r->peer.fd);
      loop.cancel(r->timer);
      ::close(r->peer.fd);
      if (!why.empty()) say(why);
    };
    r->timer = loop.after(
        time_limit, [end, from, log] { end("refused " + from + ": no whole PROXY header in time", log); });
    loop.watch(r->peer.fd, POLLIN, [&loop, r, end, from, log, proceed = std::move(proceed)](int) {
      if (r->over) return;
      for (;;) {
        // Parses all the bytes so far on each round, so a header may arrive in pieces.
        const ProxyHeader h = parse_proxy_header(r->got);
        if (h.status == ProxyHeader::Status::kInvalid) return end("refused " + from + ": " + h.error, log);
        if (h.status == ProxyHeader::Status::kDone) {
          if (h.local) {
            // The balancer's health check: a line shows the loop is alive, not just the kernel.
            ::send(r->peer.fd, kHealthReply.data(), kHealthReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            return end("", log);
          }
          // Ends the watch and the timer without closing, because the open socket now belongs to
          // `proceed`.
          r->over = true;
          loop.unwatch(r->peer.fd);
          loop.cancel(r->timer);
          Peer p = std::move(r->peer);
          p.address = h.source.host;
          p.port = h.source.port;
          return proceed(std::move(p));
        }
        // Only what the header still needs: what follows is the visitor's protocol.
        char buf[kMaxProxyHeader];
        const ssize_t n = ::recv(r->peer.fd, buf, std::min(h.need, sizeof buf), 0);
        if (n > 0) {
          r->got.append(buf, size_t(n));
          continue;
        }
        // Nothing to read for now: `got` stays in the Reading until the loop calls again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // A connection closed before its first byte is dropped without a log line.
        return end(r->got.empty() ? "" : "refused " + from + ": closed within the PROXY header", log);
      }
    });
  };
}

}  // namespace serve
