/*
 * Tests the header parser and the check of peers against address ranges as plain functions, with
 * no socket or event loop. The parser is tried on a table of complete inputs, in a read loop that
 * takes only what it asks for, and on each proper prefix of one header. Binary headers are put
 * together from their fields, with the length computed from the body, so a row can spoil one field
 * and leave the rest right. The range tests turn text into the socket address form a listener
 * would hold.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "serve/address_range.h"
#include "serve/proxy_protocol.h"

namespace serve {
namespace {

using Status = ProxyHeader::Status;

// Written out here and not taken from the parser, so a slip in the parser's own constant would
// show.
const std::string kSig{"\r\n\r\n\0\r\nQUIT\n", 12};

// A v2 header: version/command byte, family/transport byte, then the body as given.
std::string v2(unsigned char ver_cmd, unsigned char fam, const std::string& body) {
  std::string h = kSig;
  h += char(ver_cmd);
  h += char(fam);
  // High byte first. A body of kMaxProxyHeader = 564 bytes gives 0x02 0x34, and the total of 580
  // is then past the bound.
  h += char(body.size() >> 8);
  h += char(body.size() & 0xFF);
  return h + body;
}

// Takes ints because a braced list of char would reject values above 127 as narrowing. Appending
// byte by byte keeps zeros.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += char(c);
  return s;
}

// Exactly the 12 bytes the parser needs for IPv4: one byte less makes the short case, and more
// bytes after it are taken as TLVs.
const std::string kTcp4Body = bytes({192, 0, 2, 7, 10, 0, 0, 1, 0x30, 0x39, 0x09, 0x13});
std::string tcp6_body() {
  // The string has its full size first, since inet_pton writes straight into it: addresses at 0
  // and 16, ports at 32 and 34.
  std::string s(36, '\0');
  inet_pton(AF_INET6, "2001:db8::7", s.data());
  inet_pton(AF_INET6, "::1", s.data() + 16);
  s[32] = char(0xD4), s[33] = char(0x31), s[34] = char(0x09), s[35] = char(0x13);
  return s;
}

// Some rows carry bytes after the header, such as the SSH text behind the 41-byte TCP6 line, to
// show that length stops at the header. The row without a line end has 11 + 100 = 111 bytes, past
// the 107 allowed, so it is refused rather than asked for more.
TEST(ProxyProtocol, HeadersFromATable) {
  struct Case {
    const char* what;
    std::string in;
    Status status;
    // The defaults let the invalid rows end after their status, as nothing past it is compared for
    // them.
    size_t length = 0;  // kDone: bytes of header
    bool local = false;
    Endpoint source = {}, destination = {};
  } cases[] = {
      {"v2 TCP4",
       v2(0x21, 0x11, kTcp4Body),
       Status::kDone,
       28,
       false,
       {"192.0.2.7", 12345},
       {"10.0.0.1", 2323}},
      {"v2 TCP6",
       v2(0x21, 0x21, tcp6_body()),
       Status::kDone,
       52,
       false,
       {"2001:db8::7", 54321},
       {"::1", 2323}},
      {"v2 TCP4 with TLVs after the addresses",
       v2(0x21, 0x11, kTcp4Body + bytes({0x04, 0, 3, 'a', 'b', 'c'})),
       Status::kDone,
       34,
       false,
       {"192.0.2.7", 12345},
       {"10.0.0.1", 2323}},
      {"v2 LOCAL (a health check)", v2(0x20, 0x00, ""), Status::kDone, 16, true, {}, {}},
      {"v2 LOCAL ignores its addresses", v2(0x20, 0x11, kTcp4Body), Status::kDone, 28, true, {}, {}},
      {"v2 UNSPEC family", v2(0x21, 0x00, ""), Status::kDone, 16, true, {}, {}},
      {"v2 UNIX family", v2(0x21, 0x31, std::string(216, 'x')), Status::kDone, 232, true, {}, {}},
      {"v2 followed by the visitor's bytes",
       v2(0x21, 0x11, kTcp4Body) + "\xff\xfd\x18",
       Status::kDone,
       28,
       false,
       {"192.0.2.7", 12345},
       {"10.0.0.1", 2323}},
      {"v2 version 1 in the binary form", v2(0x11, 0x11, kTcp4Body), Status::kInvalid},
      {"v2 unknown command", v2(0x22, 0x11, kTcp4Body), Status::kInvalid},
      {"v2 UDP", v2(0x21, 0x12, kTcp4Body), Status::kInvalid},
      {"v2 unknown family", v2(0x21, 0x41, kTcp4Body), Status::kInvalid},
      {"v2 IPv4 body too short", v2(0x21, 0x11, kTcp4Body.substr(0, 11)), Status::kInvalid},
      {"v2 IPv6 body too short", v2(0x21, 0x21, kTcp4Body), Status::kInvalid},
      {"v2 length past the bound", v2(0x21, 0x11, std::string(kMaxProxyHeader, 'x')), Status::kInvalid},
      {"v2 signature wrong in its last byte", kSig.substr(0, 11) + "X" + bytes({0x21, 0x11, 0, 0}),
       Status::kInvalid},
      {"v1 TCP4",
       "PROXY TCP4 192.0.2.7 10.0.0.1 12345 2323\r\n",
       Status::kDone,
       42,
       false,
       {"192.0.2.7", 12345},
       {"10.0.0.1", 2323}},
      {"v1 TCP6",
       "PROXY TCP6 2001:db8:0::7 ::1 54321 2323\r\nSSH-2.0",
       Status::kDone,
       41,
       false,
       {"2001:db8::7", 54321},
       {"::1", 2323}},
      {"v1 UNKNOWN", "PROXY UNKNOWN\r\n", Status::kDone, 15, true, {}, {}},
      {"v1 UNKNOWN with addresses", "PROXY UNKNOWN ::1 ::1 1 2\r\n", Status::kDone, 27, true, {}, {}},
      {"v1 IPv6 address under TCP4", "PROXY TCP4 ::1 10.0.0.1 1 2\r\n", Status::kInvalid},
      {"v1 port out of range", "PROXY TCP4 192.0.2.7 10.0.0.1 65536 2323\r\n", Status::kInvalid},
      {"v1 port with a sign", "PROXY TCP4 192.0.2.7 10.0.0.1 +1 2323\r\n", Status::kInvalid},
      {"v1 double space", "PROXY TCP4  192.0.2.7 10.0.0.1 1 2\r\n", Status::kInvalid},
      {"v1 missing port", "PROXY TCP4 192.0.2.7 10.0.0.1 1\r\n", Status::kInvalid},
      {"v1 unknown protocol", "PROXY UDP4 192.0.2.7 10.0.0.1 1 2\r\n", Status::kInvalid},
      {"v1 bare line feed", "PROXY TCP4 192.0.2.7 10.0.0.1 1 2\n", Status::kInvalid},
      {"v1 no end within its bound", "PROXY TCP4 " + std::string(100, '1'), Status::kInvalid},
      {"garbage", "GET / HTTP/1.1\r\n\r\n", Status::kInvalid},
      {"an SSH client talking first", "SSH-2.0-OpenSSH_9.2\r\n", Status::kInvalid},
      {"telnet negotiation", "\xff\xfd\x18\xff\xfd\x1f", Status::kInvalid},
      {"one wrong byte is enough", "X", Status::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProxyHeader h = parse_proxy_header(c.in);
    // Fatal, because the fields compared below have a meaning only under the expected status.
    ASSERT_EQ(h.status, c.status) << h.error;
    if (c.status == Status::kInvalid) {
      EXPECT_FALSE(h.error.empty());
      continue;
    }
    EXPECT_EQ(h.length, c.length);
    EXPECT_EQ(h.local, c.local);
    // A local header says nothing about a visitor, so its endpoints are not compared.
    if (!c.local) {
      EXPECT_EQ(h.source, c.source);
      EXPECT_EQ(h.destination, c.destination);
    }
  }
}

// A listener reads only what the parser asks for; however the bytes arrive, it ends on the
// header's last byte, with the same result as the whole header at once.
TEST(ProxyProtocol, ReadingWhatIsAskedNeverPassesTheHeader) {
  const std::string visitor = "SSH-2.0-client\r\n";
  for (const std::string& header :
       {v2(0x21, 0x11, kTcp4Body), v2(0x21, 0x21, tcp6_body()), v2(0x20, 0x00, ""),
        std::string("PROXY TCP4 192.0.2.7 10.0.0.1 12345 2323\r\n"), std::string("PROXY UNKNOWN\r\n")}) {
    // Chunks of 1 and 3 bytes act as a slow sender, while 1000 leaves the size of each read to
    // need alone: the 28-byte TCP4 header then arrives as 8, 8 and 12 bytes.
    for (size_t chunk : {1u, 3u, 1000u}) {
      const std::string wire = header + visitor;
      std::string got;
      ProxyHeader h;
      while ((h = parse_proxy_header(got)).status == Status::kNeedMore) {
        // Must be fatal: with need at 0 nothing would be added to got and the loop would not end.
        ASSERT_GT(h.need, 0u);
        got += wire.substr(got.size(), std::min(h.need, chunk));
      }
      ASSERT_EQ(h.status, Status::kDone) << h.error;
      // Had the parser asked for too much, got would end in the first bytes of visitor.
      EXPECT_EQ(got, header);
      EXPECT_EQ(h.length, header.size());
      const ProxyHeader whole = parse_proxy_header(wire);
      EXPECT_EQ(whole.source, h.source);
      EXPECT_EQ(whole.local, h.local);
    }
  }
}

TEST(ProxyProtocol, ShortInputAsksForMore) {
  const std::string full = v2(0x21, 0x11, kTcp4Body);
  // Covers 0 to 27 bytes. The parser aims first at 8, then at 16, then at the full 28, so n + need
  // stays within the header at each step.
  for (size_t n = 0; n < full.size(); ++n) {
    const ProxyHeader h = parse_proxy_header(full.substr(0, n));
    ASSERT_EQ(h.status, Status::kNeedMore) << n;
    EXPECT_LE(n + h.need, full.size()) << n;
  }
}

sockaddr_storage peer(const char* text) {
  sockaddr_storage s{};
  auto* a4 = reinterpret_cast<sockaddr_in*>(&s);
  auto* a6 = reinterpret_cast<sockaddr_in6*>(&s);
  if (inet_pton(AF_INET, text, &a4->sin_addr) == 1)
    a4->sin_family = AF_INET;
  else if (inet_pton(AF_INET6, text, &a6->sin6_addr) == 1)
    a6->sin6_family = AF_INET6;
  return s;
}

TEST(TrustedProxy, PeersInAndOutOfRanges) {
  struct Case {
    const char* range;
    const char* peer;
    bool trusted;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"127.0.0.1", "::ffff:127.0.0.1", true},  // a dual-stack listener's view of it
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.4.0/22", "192.168.7.255", true},
      {"192.168.4.0/22", "192.168.8.0", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " " + c.peer);
    const auto range = parse_address_range(c.range);
    // Fatal, since the range is dereferenced below.
    ASSERT_TRUE(range);
    const sockaddr_storage p = peer(c.peer);
    EXPECT_EQ(address_in_ranges({*range}, reinterpret_cast<const sockaddr*>(&p)), c.trusted);
  }
  const sockaddr_storage p = peer("127.0.0.1");
  EXPECT_FALSE(address_in_ranges({}, reinterpret_cast<const sockaddr*>(&p)))
      << "no --trusted-proxy trusts nobody";
}

// Prefix lengths one past the family's width (33 and 129), missing or trailing characters after
// the slash, incomplete addresses and host names must all yield no range.
TEST(TrustedProxy, MalformedRangesAreRefused) {
  for (const char* bad : {"", "localhost", "10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0.0/x", "10.0.0/8",
                          "1.2.3.4/08a", "10.0.0.0/8/8"})
    EXPECT_FALSE(parse_address_range(bad)) << bad;
}

}  // namespace
}  // namespace serve
