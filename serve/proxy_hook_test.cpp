/*
 * Drives the PROXY hook over real loopback sockets: a listener with the hook takes a connection,
 * the test's client end sends a header, and the test turns the event loop by hand until the server
 * closes. Connections that got through are found in the front end's lists; refused ones show in
 * the log lines and in the bytes the client read back. The front end closes what it is given, so
 * success and refusal both end in a close the client can wait for.
 */
#include "serve/proxy_hook.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "testkit/loopback_port.h"

namespace serve {
namespace {

using namespace std::chrono_literals;

// A front end that keeps what reached it: the peer, and the first bytes of its protocol.
struct KeepingFront : ProtocolFront {
  std::string protocol() const override { return "test"; }
  void start(Peer peer, Clock::time_point) override {
    started.push_back(peer);
    char buf[64];
    // Sees what the hook left unread. The test sends the header and the visitor's bytes in one
    // call, so a single read is enough.
    const ssize_t n = ::recv(peer.fd, buf, sizeof buf, 0);
    first_bytes.push_back(n > 0 ? std::string(buf, size_t(n)) : "");
    ::close(peer.fd);
  }
  void refuse(Peer peer, const std::string&) override { ::close(peer.fd); }
  void shutdown() override {}
  std::vector<Peer> started;
  std::vector<std::string> first_bytes;
};

struct Hook : ::testing::Test {
  // Each range must be well formed, as the parse result is dereferenced unchecked. Port 0 lets the
  // system pick a free port, which port() then gives.
  std::unique_ptr<TcpListener> listen(const std::vector<std::string>& ranges, Clock::duration limit = 5s) {
    std::vector<AddressRange> trusted;
    for (const auto& t : ranges) trusted.push_back(*parse_address_range(t));
    auto l = std::make_unique<TcpListener>(loop, "127.0.0.1", 0, front, nullptr, 10s);
    l->set_hook(
        proxy_protocol_hook(loop, trusted, limit, [this](const std::string& line) { log.push_back(line); }));
    return l;
  }
  int connect_to(int port) {
    const int fd = testkit::connect_loopback(port);
    EXPECT_GE(fd, 0);
    return fd;
  }
  // Runs the loop until the server has closed `fd` (it reads end of file) or the deadline;
  // what the server sent before is in `answer`.
  bool closed_by_server(int fd, Clock::duration within = 10s) {
    answer.clear();
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
      loop.run_once(20ms);
      char c;
      // One byte per turn of the loop: the 19 bytes of kHealthReply need at least 19 turns, and
      // one more to see the end of file.
      const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
      if (n > 0) answer += c;
      // A reset counts as closed too, since closing a socket with unread input can send one in
      // place of an end of file.
      if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
    }
    return false;
  }
  std::string answer;
  EventLoop loop;
  KeepingFront front;
  std::vector<std::string> log;
};

// The explicit lengths keep the NUL bytes, at which a plain C string would stop: 12 + 16 = 28
// bytes.
const std::string kV2Tcp4 =
    std::string("\r\n\r\n\0\r\nQUIT\n", 12) +
    std::string("\x21\x11\x00\x0c\xc0\x00\x02\x07\x7f\x00\x00\x01\x30\x39\x09\x13", 16);

TEST_F(Hook, ATrustedBalancersHeaderGivesTheVisitorsAddressAndLeavesItsBytes) {
  auto l = listen({"127.0.0.0/8"});
  const int fd = connect_to(l->port());
  const std::string wire = kV2Tcp4 + "\xff\xfd\x18";  // the header, then the visitor's telnet
  ASSERT_EQ(::send(fd, wire.data(), wire.size(), 0), ssize_t(wire.size()));
  EXPECT_TRUE(closed_by_server(fd));
  ASSERT_EQ(front.started.size(), 1u);
  EXPECT_EQ(front.started[0].address, "192.0.2.7");
  EXPECT_EQ(front.started[0].port, 12345);
  EXPECT_EQ(front.first_bytes[0], "\xff\xfd\x18");
  EXPECT_TRUE(log.empty());
  ::close(fd);
}

TEST_F(Hook, RefusedConnectionsNeverReachTheProtocol) {
  struct Case {
    const char* what;
    std::vector<std::string> trusted;
    std::string sent;
    const char* logged;  // nullptr: closed without a line
    std::string_view answer = "";
  } cases[] = {
      {"a header from an untrusted address", {"10.0.0.0/8"}, kV2Tcp4, "not a trusted proxy"},
      {"no trusted proxy at all", {}, kV2Tcp4, "not a trusted proxy"},
      {"garbage", {"127.0.0.1"}, "GET / HTTP/1.0\r\n\r\n", "no PROXY header"},
      {"a client that talks first", {"127.0.0.1"}, "SSH-2.0-x\r\n", "no PROXY header"},
      {"a short header, then nothing", {"127.0.0.1"}, kV2Tcp4.substr(0, 20), "in time"},
      {"a health check",
       {"127.0.0.1"},
       std::string("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16),
       nullptr,
       kHealthReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is shared by all cases and starts afresh for each; front.started is not cleared, as
    // it must stay empty throughout.
    log.clear();
    // The truncated header is 20 good bytes of 28, so nothing but this time limit can end that
    // case.
    auto l = listen(c.trusted, 300ms);
    const int fd = connect_to(l->port());
    ::send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(closed_by_server(fd));
    EXPECT_TRUE(front.started.empty());
    EXPECT_EQ(answer, c.answer);
    if (c.logged) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find(c.logged), std::string::npos) << log[0];
      EXPECT_NE(log[0].find("127.0.0.1"), std::string::npos) << "says who: " << log[0];
    } else {
      EXPECT_TRUE(log.empty());
    }
    ::close(fd);
  }
}

}  // namespace
}  // namespace serve
