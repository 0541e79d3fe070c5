#pragma once
// The PROXY protocol header (version 2 binary, and version 1 text) that a load balancer
// sends before the visitor's own bytes, carrying the visitor's address. A pure parser: the
// listener feeds it what it has read so far and reads at most `need` bytes more, so no byte
// of the protocol that follows is ever taken by mistake.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace serve {

// An IP endpoint as text ("192.0.2.7", "2001:db8::1") and port.
struct Endpoint {
  std::string host;
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

struct ProxyHeader {
  enum class Status { kNeedMore, kDone, kInvalid };
  Status status = Status::kNeedMore;
  // kNeedMore: how many bytes may be read next without reading past the header.
  size_t need = 0;
  // kDone: the header is the first `length` bytes; what follows is the visitor's protocol.
  // `local` is a connection the balancer made itself (a health check: v2 LOCAL, v1 UNKNOWN)
  // or one from an address that is not IP (a UNIX socket): the peer's own address stands.
  size_t length = 0;
  bool local = false;
  Endpoint source, destination;
  // kInvalid: why, for the log.
  std::string error;
};

// Longest header taken: v2's fixed part and IPv6 addresses, and room for the TLVs a
// balancer adds; anything longer is refused rather than buffered.
constexpr size_t kMaxProxyHeader = 16 + 36 + 512;

// Parses `received`, the first bytes of a connection. Either a whole header starts it (kDone),
// or more is needed (kNeedMore with need > 0), or these bytes can never start a valid header
// (kInvalid).
ProxyHeader parse_proxy_header(std::string_view received);

}  // namespace serve
