/*
 * Decides whether the first bytes of a connection hold a whole PROXY header, may still become one,
 * or cannot. No state is kept between calls: the caller passes everything received so far, and
 * parsing starts again from the first byte. The version is picked by its opening bytes, and
 * parse_v2 or parse_v1 then returns one of three outcomes built by need, invalid and done. Both
 * keep need within what the header must still contain, so a caller that reads no more than that
 * stays out of the visitor's bytes.
 */
#include "serve/proxy_protocol.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace serve {
namespace {

// The length is given because the fifth byte is NUL.
constexpr std::string_view kV2Signature{"\r\n\r\n\0\r\nQUIT\n", 12};
constexpr std::string_view kV1Prefix = "PROXY ";
constexpr size_t kV2Fixed = 16;
constexpr size_t kV1Shortest = 15;  // "PROXY UNKNOWN\r\n"
constexpr size_t kV1Longest = 107;  // the version's own bound, CR LF included

ProxyHeader need(size_t n) {
  ProxyHeader h;
  h.need = n;
  return h;
}

ProxyHeader invalid(std::string why) {
  ProxyHeader h;
  h.status = ProxyHeader::Status::kInvalid;
  h.error = std::move(why);
  return h;
}

ProxyHeader done(size_t length, bool local) {
  ProxyHeader h;
  h.status = ProxyHeader::Status::kDone;
  h.length = length;
  h.local = local;
  return h;
}

std::string host_text(int family, const void* address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, address, text, sizeof text);
  return text;
}

// Unsigned bytes, so values from 0x80 up are not sign-extended: 0x30 0x39 gives 48 * 256 + 57 =
// 12345.
uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

ProxyHeader parse_v2(std::string_view in) {
  if (in.size() < kV2Fixed) return need(kV2Fixed - in.size());
  const auto* b = reinterpret_cast<const unsigned char*>(in.data());
  if (b[12] >> 4 != 2) return invalid("PROXY v2: unknown version");
  const int command = b[12] & 0x0F;
  const int family = b[13] >> 4, transport = b[13] & 0x0F;
  const size_t total = kV2Fixed + be16(b + 14);
  // Checked before asking for the body, so an oversized claim is refused after 16 bytes; the body
  // may be 564 - 16 = 548 at most.
  if (total > kMaxProxyHeader) return invalid("PROXY v2: header too long");
  if (in.size() < total) return need(total - in.size());
  // Decided before family and addresses are looked at, but the body still counts in the length, so
  // its bytes are skipped.
  if (command == 0) return done(total, true);  // LOCAL: the balancer's own connection
  if (command != 1) return invalid("PROXY v2: unknown command");
  const unsigned char* a = b + kV2Fixed;
  const size_t body = total - kV2Fixed;
  ProxyHeader h = done(total, false);
  switch (family) {
    case 0:  // UNSPEC: nothing to say about the visitor
    case 3:  // UNIX: no IP address
      if (family == 3 && body < 216) return invalid("PROXY v2: short UNIX addresses");
      h.local = true;
      return h;
    case 1:
      if (transport != 1) return invalid("PROXY v2: not a stream");
      // A longer body is fine: what follows the addresses is TLVs, counted but not read. With 6
      // such bytes the length is 16 + 12 + 6 = 34.
      if (body < 12) return invalid("PROXY v2: short IPv4 addresses");
      h.source = {host_text(AF_INET, a), be16(a + 8)};
      h.destination = {host_text(AF_INET, a + 4), be16(a + 10)};
      return h;
    case 2:
      if (transport != 1) return invalid("PROXY v2: not a stream");
      if (body < 36) return invalid("PROXY v2: short IPv6 addresses");
      h.source = {host_text(AF_INET6, a), be16(a + 32)};
      h.destination = {host_text(AF_INET6, a + 16), be16(a + 34)};
      return h;
  }
  return invalid("PROXY v2: unknown address family");
}

bool parse_port(std::string_view s, uint16_t& port) {
  // Five digits at most keep the sum below 100000, so it cannot overflow; 65536 to 99999 are left
  // for the check after the loop. A leading zero is refused, except in "0" itself.
  if (s.empty() || s.size() > 5 || (s.size() > 1 && s[0] == '0')) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v > 65535) return false;
  port = static_cast<uint16_t>(v);
  return true;
}

// Goes to binary and back, so each address gets one spelling: 2001:db8:0::7 becomes 2001:db8::7,
// as version 2 would give it.
bool parse_host(int family, std::string_view s, std::string& host) {
  unsigned char address[16];
  const std::string text(s);
  if (inet_pton(family, text.c_str(), address) != 1) return false;
  host = host_text(family, address);
  return true;
}

ProxyHeader parse_v1(std::string_view in) {
  const size_t end = in.find("\r\n");
  if (end == std::string_view::npos) {
    if (in.find('\n') != std::string_view::npos) return invalid("PROXY v1: bare line feed");
    if (in.size() >= kV1Longest) return invalid("PROXY v1: line too long");
    // Up to 15 bytes can be asked for at once, then one at a time, as the line may end at any
    // byte. A 42-byte line seen at 8 bytes takes 7 more, then 27 single ones.
    return need(in.size() < kV1Shortest ? kV1Shortest - in.size() : 1);
  }
  const std::string_view line = in.substr(0, end);
  std::vector<std::string_view> words;
  // Empty words are kept, so a double or trailing space changes the word count and the line is
  // refused. The <= lets a trailing space yield its last empty word.
  for (size_t at = 0; at <= line.size();) {
    const size_t space = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  // Comes before the count, since "PROXY UNKNOWN" has two words and anything after them is
  // ignored.
  if (words.size() >= 2 && words[1] == "UNKNOWN") return done(end + 2, true);
  if (words.size() != 6) return invalid("PROXY v1: malformed line");
  int family;
  if (words[1] == "TCP4")
    family = AF_INET;
  else if (words[1] == "TCP6")
    family = AF_INET6;
  else
    return invalid("PROXY v1: unknown protocol");
  ProxyHeader h = done(end + 2, false);
  if (!parse_host(family, words[2], h.source.host) || !parse_host(family, words[3], h.destination.host) ||
      !parse_port(words[4], h.source.port) || !parse_port(words[5], h.destination.port))
    return invalid("PROXY v1: bad address or port");
  return h;
}

// True while `in` can still become `prefix` or starts with it.
bool may_start_with(std::string_view in, std::string_view prefix) {
  const size_t n = std::min(in.size(), prefix.size());
  return in.substr(0, n) == prefix.substr(0, n);
}

}  // namespace

ProxyHeader parse_proxy_header(std::string_view received) {
  // Both versions are longer than 8 bytes, and 8 bytes tell them apart.
  if (received.size() < 8 && (may_start_with(received, kV2Signature) || may_start_with(received, kV1Prefix)))
    return need(8 - received.size());
  // With 8 to 11 matching bytes parse_v2 asks for the rest; a wrong twelfth byte fails here.
  // parse_v2 itself does not check the signature.
  if (may_start_with(received, kV2Signature)) return parse_v2(received);
  if (may_start_with(received, kV1Prefix)) return parse_v1(received);
  return invalid("no PROXY header");
}

}  // namespace serve
