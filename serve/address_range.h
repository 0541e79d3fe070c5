#pragma once
// Address ranges given on the command line ("127.0.0.1", "10.0.0.0/8", "::1", "fd00::/8"),
// and whether a peer's address lies in one: which balancers may send a PROXY header.
#include <sys/socket.h>

#include <optional>
#include <string_view>
#include <vector>

namespace serve {

struct AddressRange {
  int family = 0;  // AF_INET or AF_INET6
  unsigned char bytes[16] = {};
  int prefix = 0;  // leading bits that must match
};

// The range `text` names, or nothing when it is not an address with an optional /bits.
std::optional<AddressRange> parse_address_range(std::string_view text);

// True when `peer` (AF_INET or AF_INET6; an IPv4-mapped IPv6 address counts as IPv4) lies in
// one of `ranges`.
bool address_in_ranges(const std::vector<AddressRange>& ranges, const sockaddr* peer);

}  // namespace serve
