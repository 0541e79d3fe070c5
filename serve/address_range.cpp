/*
 * Parses address text into a family, bytes and a prefix length, then tests a socket address
 * against a list of such ranges. Both sides hold network-order bytes, so prefixes compare from the
 * first byte. An empty list matches nothing.
 */
#include "serve/address_range.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace serve {

std::optional<AddressRange> parse_address_range(std::string_view text) {
  AddressRange r;
  const size_t slash = text.find('/');
  const std::string host(text.substr(0, slash));
  if (inet_pton(AF_INET, host.c_str(), r.bytes) == 1)
    r.family = AF_INET;
  else if (inet_pton(AF_INET6, host.c_str(), r.bytes) == 1)
    r.family = AF_INET6;
  else
    return std::nullopt;
  const int bits = r.family == AF_INET ? 32 : 128;
  r.prefix = bits;
  if (slash != std::string_view::npos) {
    const std::string_view p = text.substr(slash + 1);
    // At most three digits keep v within 999, so it cannot overflow.
    if (p.empty() || p.size() > 3) return std::nullopt;
    int v = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    if (v > bits) return std::nullopt;
    r.prefix = v;
  }
  return r;
}

namespace {

bool prefix_matches(const unsigned char* a, const unsigned char* b, int bits) {
  const int whole = bits / 8, rest = bits % 8;
  if (std::memcmp(a, b, size_t(whole)) != 0) return false;
  // A /32 or /128 ends here, before a[whole] would read past the address.
  if (rest == 0) return true;
  // For /12, whole is 1 and rest 4, so mask 0xF0 compares the second byte's upper half.
  const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

bool address_in_ranges(const std::vector<AddressRange>& ranges, const sockaddr* peer) {
  int family = peer->sa_family;
  const unsigned char* bytes;
  if (family == AF_INET) {
    bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(peer)->sin_addr);
  } else if (family == AF_INET6) {
    const auto* a6 = &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr;
    bytes = a6->s6_addr;
    if (IN6_IS_ADDR_V4MAPPED(a6)) {
      family = AF_INET;
      // The IPv4 address fills the last 4 of the 16 bytes.
      bytes += 12;
    }
  } else {
    return false;
  }
  for (const AddressRange& r : ranges)
    if (r.family == family && prefix_matches(r.bytes, bytes, r.prefix)) return true;
  return false;
}

}  // namespace serve
