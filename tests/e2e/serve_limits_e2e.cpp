// qpack-serve under the limits and against bad clients, spoken to through plain sockets:
// each limit ends only the one connection, with a line where there is a screen, and the
// server neither crashes nor hangs nor grows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/e2e/serve_server.h"
#include "tests/e2e/serve_test_dir.h"
#include "tests/e2e/sandbox_here.h"
#include "tests/e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
const std::string kPack = QPACK_PACK_DIR;
using Clock = std::chrono::steady_clock;

using e2e::poll_until;
using e2e::ReadFile;

long RssKb(int pid) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  std::smatch m;
  return std::regex_search(status, m, std::regex("VmRSS:\\s+(\\d+)")) ? std::stol(m[1]) : -1;
}

class Server : public e2e::ServeProcess {
 public:
  Server(const fs::path& dir, std::vector<std::string> extra) : ServeProcess(dir, std::move(extra), kPack) {}
  bool alive() { return running(); }
};

// A plain TCP client from a loopback address of its own choosing.
class Client {
 public:
  explicit Client(int port, const char* from = "127.0.0.1", int rcvbuf = 0) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    // The server counts by the address, so a client that could not take it is not connected.
    const bool bound = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    connected_ = bound && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return connected_; }
  void send(const std::string& s) { (void)::send(fd_, s.data(), s.size(), MSG_NOSIGNAL); }
  // Reads until text arrives, the peer closes, or the deadline passes.
  bool read_until(const std::string& text, std::chrono::milliseconds deadline = 20s) {
    auto end = Clock::now() + deadline;
    while (got_.find(text) == std::string::npos && !closed_ && Clock::now() < end) read_some(end);
    return got_.find(text) != std::string::npos;
  }
  bool wait_closed(std::chrono::milliseconds deadline = 20s) {
    auto end = Clock::now() + deadline;
    while (!closed_ && Clock::now() < end) read_some(end);
    return closed_;
  }
  // The answers a terminal would give: size, type, and yes to the rest.
  void negotiate(int cols = 80, int rows = 25, const std::string& type = "XTERM") {
    std::string size;
    for (int b : {cols >> 8, cols & 255, rows >> 8, rows & 255}) {
      size += static_cast<char>(b);
      if (b == 255) size += static_cast<char>(b);  // doubled inside a subnegotiation
    }
    send("\xff\xfb\x1f\xff\xfa\x1f" + size + "\xff\xf0\xff\xfb\x18");
    const std::string is = std::string("\xff\xfa\x18", 3) + '\0';  // TTYPE IS
    send(is + type + "\xff\xf0" + is + type + "\xff\xf0");
  }
  const std::string& got() const { return got_; }

 private:
  void read_some(Clock::time_point end) {
    pollfd p{fd_, POLLIN, 0};
    int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    if (poll(&p, 1, std::max(ms, 0)) <= 0) return;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0)
      closed_ = true;
    else
      got_.append(buf, static_cast<size_t>(n));
  }
  int fd_;
  bool connected_ = false, closed_ = false;
  std::string got_;
};

class ServeLimits : public e2e::TestInDir {
 protected:
  ServeLimits() : TestInDir("serve-limits-") {}
};

const std::string kMenu = "OUTPUT DEVICE";

TEST_F(ServeLimits, PerAddressTotalAndRateLimitsRefuseWithALine) {
  Server server(dir, {"--max-per-address", "2", "--max-visitors", "3", "--connections-per-minute", "4"});
  auto a = std::make_unique<Client>(server.telnet_port);
  Client b(server.telnet_port);
  a->negotiate(), b.negotiate();
  ASSERT_TRUE(a->read_until(kMenu)) << server.log();
  ASSERT_TRUE(b.read_until(kMenu)) << server.log();
  Client c(server.telnet_port);
  EXPECT_TRUE(c.read_until("Too many visits from your address at once.")) << c.got();
  EXPECT_TRUE(c.wait_closed());
  Client d(server.telnet_port, "127.0.0.2");
  d.negotiate();
  ASSERT_TRUE(d.read_until(kMenu)) << server.log();
  Client e(server.telnet_port, "127.0.0.3");
  EXPECT_TRUE(e.read_until("as many visitors as it can take")) << e.got();
  EXPECT_TRUE(e.wait_closed());
  // 127.0.0.1 has made three connections this minute; after the fourth the door stays shut
  // even once a place is free again.
  Client f(server.telnet_port);
  EXPECT_TRUE(f.wait_closed());
  a.reset();
  ASSERT_TRUE(poll_until([&] { return server.log().find(" end telnet ") != std::string::npos; }));
  Client g(server.telnet_port, "127.0.0.1");
  EXPECT_TRUE(g.read_until("please wait a minute")) << g.got();
  EXPECT_TRUE(server.alive());
}

TEST_F(ServeLimits, AVisitorWhoStopsReadingSlowsOnlyItselfAndTheServerStaysSmall) {
  Server server(dir, {"--program", "groupapp"});
  long before = RssKb(server.pid());
  // Asks for a huge screen, then never reads: the intro's animation fills the way.
  Client slow(server.telnet_port, "127.0.0.1", 4096);
  slow.negotiate(1000, 500);
  std::this_thread::sleep_for(200ms);
  slow.send("5");
  std::this_thread::sleep_for(3s);
  Client other(server.telnet_port, "127.0.0.2");
  other.negotiate();
  auto start = Clock::now();
  EXPECT_TRUE(other.read_until(kMenu, 10s)) << server.log();
  EXPECT_LT(Clock::now() - start, 5s);
  std::this_thread::sleep_for(2s);
  // The session's buffer (256 KB) and the sockets' own, nothing more.
  EXPECT_LT(RssKb(server.pid()) - before, 4 * 1024) << before;
  EXPECT_NE(server.log().find("size=1000x500"), std::string::npos) << server.log();
}

TEST_F(ServeLimits, HalfHandshakesJunkAndHugeNegotiationsEndOnlyThatConnection) {
  Server server(dir, {"--handshake-seconds", "2"});
  // SSH: silence past the handshake time, then binary junk.
  Client quiet(server.ssh_port);
  EXPECT_TRUE(quiet.wait_closed(10s));
  Client junk(server.ssh_port, "127.0.0.2");
  std::string noise;
  unsigned x = 99;
  for (int i = 0; i < (1 << 20); ++i) noise += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  junk.send(noise);
  EXPECT_TRUE(junk.wait_closed(10s));
  // Telnet: a 10 MB terminal type and sizes at both ends of the range.
  Client huge(server.telnet_port, "127.0.0.3");
  huge.send(std::string("\xff\xfb\x18\xff\xfa\x18", 6) + '\0' + std::string(10 << 20, 'A') + "\xff\xf0");
  huge.negotiate(0, 0, "ANSI");
  EXPECT_TRUE(huge.read_until(kMenu, 20s)) << server.log();
  Client big(server.telnet_port, "127.0.0.4");
  big.negotiate(65535, 65535);
  EXPECT_TRUE(big.read_until(kMenu)) << server.log();
  Client half(server.telnet_port, "127.0.0.5");
  half.send("\xff\xfa\x18");  // a subnegotiation never finished: the session starts anyway
  EXPECT_TRUE(half.read_until(kMenu, 10s)) << server.log();
  EXPECT_TRUE(server.alive());
  std::string log = server.log();
  EXPECT_NE(log.find("handshake took too long"), std::string::npos) << log;
  EXPECT_NE(log.find("size=1000x500"), std::string::npos) << log;
  EXPECT_NE(log.find("size=80x25"), std::string::npos) << log;
}

TEST_F(ServeLimits, ThousandsOfAttemptsPastTheLimitAreRefusedQuicklyWithoutGrowth) {
  Server server(dir, {"--max-per-address", "1", "--connections-per-minute", "100000"});
  Client held(server.telnet_port);
  held.negotiate();
  ASSERT_TRUE(held.read_until(kMenu)) << server.log();
  auto refuse_many = [&](int n) {
    for (int i = 0; i < n; ++i) {
      Client c(i % 2 ? server.ssh_port : server.telnet_port);
      ASSERT_TRUE(c.wait_closed(5s)) << i;
    }
  };
  refuse_many(200);
  long before = RssKb(server.pid());
  refuse_many(2000);
  EXPECT_LT(RssKb(server.pid()) - before, 1024);
  // The visitor inside never noticed.
  held.send("5");
  EXPECT_TRUE(server.alive());
  EXPECT_EQ(server.log().find("Segmentation"), std::string::npos);
}

// BBS terminals get code page 437 bytes: by the type they announce, or by the cursor report
// after a three-byte character when the type tells nothing.
TEST_F(ServeLimits, CodePage437ForBbsTerminalsByTypeAndByTheCursorTest) {
  Server server(dir, {});
  const std::string corner_437 = "\xda", corner_utf8 = "\xe2\x94\x8c";  // the menu's top left corner
  Client bbs(server.telnet_port, "127.0.0.2");
  bbs.negotiate(80, 25, "ANSI-BBS");
  ASSERT_TRUE(bbs.read_until(kMenu)) << server.log();
  ASSERT_TRUE(bbs.read_until(corner_437)) << e2e::visible(bbs.got().substr(0, 3000));
  EXPECT_EQ(bbs.got().find(corner_utf8), std::string::npos);
  EXPECT_EQ(bbs.got().find("\x1b[6n"), std::string::npos);  // the type was enough
  struct {
    const char* from;
    const char* answer;
    const std::string* corner;
    const char* charset;
  } asked[] = {{"127.0.0.3", "\x1b[1;4R", &corner_437, "charset=cp437"},
               {"127.0.0.4", "\x1b[1;2R", &corner_utf8, "charset=utf8"}};
  for (auto& a : asked) {
    Client c(server.telnet_port, a.from);
    c.negotiate(80, 25, "MYSTERY");
    ASSERT_TRUE(c.read_until("\x1b[6n", 10s)) << server.log();
    c.send(a.answer);
    ASSERT_TRUE(c.read_until(kMenu)) << server.log();
    EXPECT_TRUE(c.read_until(*a.corner)) << a.from;
    EXPECT_NE(server.log().find(std::string("telnet ") + a.from + " term=mystery " + a.charset),
              std::string::npos)
        << server.log();
  }
  EXPECT_NE(server.log().find("telnet 127.0.0.2 term=ansi-bbs charset=cp437"), std::string::npos)
      << server.log();
}

}  // namespace
