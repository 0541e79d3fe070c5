// The HTTP side of the web server, spoken to through a socket as a browser would: the page's
// files with their types and caching, revalidation, and nothing else.
#include "serve/web/web_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace serve::web {
namespace {

// Each test gets its own server. ask() hands one end of a socket pair to adopt() and plays the
// browser on the other. The event handlers are empty, and drain(), which would call them, is never
// run here.
class HttpTest : public testing::Test {
 protected:
  HttpTest() : assets_(page_title("screentest")) {
    WebServer::Events events;
    events.opened = [](const std::shared_ptr<WebChannel>&) {};
    events.changed = [](WebChannel&) {};
    events.ended_early = [](const std::string&) {};
    server_ = std::make_unique<WebServer>(assets_, std::move(events));
  }
  // One request on a fresh connection; the whole answer, once the server has sent it all.
  std::string ask(const std::string& request) {
    int sv[2];
    // The flags make both ends non-blocking, as adopt() requires of its socket, so the reads below
    // wait in poll(). The server takes over sv[0]; only sv[1] is closed here.
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
    server_->adopt(sv[0], "192.0.2.1");
    EXPECT_EQ(write(sv[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{sv[1], POLLIN, 0};
      // An answer ends when the server closes, or when 100 ms pass in silence and it is already
      // complete. An accepted WebSocket stays open, so its 101 ends the second way. A stalled
      // answer is given up after 10 seconds and returned as far as it came.
      if (poll(&p, 1, 100) <= 0) {
        if (complete(got)) break;
        continue;
      }
      char buf[65536];
      ssize_t n = read(sv[1], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    close(sv[1]);
    return got;
  }
  static bool complete(const std::string& r) {
    size_t head = r.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    std::string h = lower(r.substr(0, head));
    size_t at = h.find("content-length: ");
    // Without a length the headers alone count as the whole answer, which is what a 101 needs.
    if (at == std::string::npos) return true;
    // The 4 is the blank line's bytes and the 16 the length of "content-length: ". With "HTTP/1.1
    // 200 OK", "Content-Length: 5" and the body "hello", head is 34 and the size 43, so 43 - 34 -
    // 4 = 5 bytes are there and the answer is complete.
    return r.size() - head - 4 >= std::stoul(h.substr(at + 16));
  }
  static std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char above 127 may be.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // The name must be given in lower case. It is searched for in a lowered copy, but the value is
  // cut from the original at the same offset, so an etag keeps its case. A missing header gives an
  // empty string.
  static std::string header(const std::string& r, const std::string& name) {
    std::string h = lower(r.substr(0, r.find("\r\n\r\n")));
    size_t at = h.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    // Skips the line break before the name and the colon and space after it, 4 bytes in all.
    at += name.size() + 4;
    return r.substr(at, r.find("\r\n", at) - at);
  }
  static std::string body(const std::string& r) {
    size_t head = r.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : r.substr(head + 4);
  }
  // Each header line in more must bring its own line break, or it runs into the Connection line.
  static std::string get(const std::string& path, const std::string& more = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + more + "Connection: close\r\n\r\n";
  }

  PageAssets assets_;
  std::unique_ptr<WebServer> server_;
};

TEST_F(HttpTest, ServesThePagesFilesFromMemoryWithTheirTypes) {
  struct Case {
    std::string path, type;
    bool kept;
  } cases[] = {
      {"/", "text/html; charset=utf-8", false},
      {"/page.js?v=1", "text/javascript; charset=utf-8", true},
      {"/font.bin?v=1", "application/octet-stream", true},
      {"/icon.svg", "image/svg+xml", false},
  };
  for (const auto& c : cases) {
    std::string r = ask(get(c.path));
    ASSERT_EQ(r.rfind("HTTP/1.1 200", 0), 0u) << c.path << ": " << r.substr(0, 200);
    EXPECT_EQ(header(r, "content-type"), c.type) << c.path;
    EXPECT_EQ(header(r, "x-content-type-options"), "nosniff") << c.path;
    // Compared both ways: a versioned file without "immutable" fails, and so does the page itself
    // with it, since a browser would then keep an old page.
    EXPECT_EQ(header(r, "cache-control").find("immutable") != std::string::npos, c.kept) << c.path;
    // The assets are keyed by the bare path, so "?v=1" is cut off; with no '?' the whole path
    // stays.
    const Asset* a = assets_.find(c.path.substr(0, c.path.find('?')));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(body(r), a->body) << c.path;
    EXPECT_EQ(header(r, "etag"), a->etag) << c.path;
  }
}

TEST_F(HttpTest, RevalidationAndEverythingElse) {
  const Asset* html = assets_.find("/");
  // Sends back the server's own etag, as a browser with a cached copy does; the answer must then
  // carry no body.
  std::string r = ask(get("/", "If-None-Match: " + html->etag + "\r\n"));
  EXPECT_EQ(r.rfind("HTTP/1.1 304", 0), 0u) << r.substr(0, 200);
  EXPECT_EQ(body(r), "");
  for (const char* path : {"/index.html", "/../serve/main.cpp", "/etc/passwd", "/session"})
    EXPECT_EQ(ask(get(path)).rfind("HTTP/1.1 404", 0), 0u) << path;
  // A WebSocket only on /session, and only for the page's own protocol.
  const std::string upgrade =
      "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: qpack-screen\r\n";
  // Builds the request itself because get() would add "Connection: close" to the upgrade.
  auto ws = [&](const std::string& path, const std::string& extra) {
    return ask("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + upgrade + extra + "\r\n");
  };
  // A client that sends no Origin is accepted, as is one whose Origin matches the Host; another
  // site's page is not. The refusals only rule out a 101 and leave the status open.
  EXPECT_EQ(ws("/session", "").rfind("HTTP/1.1 101", 0), 0u);
  EXPECT_NE(ws("/elsewhere", "").rfind("HTTP/1.1 101", 0), 0u);
  EXPECT_NE(ws("/session", "Origin: http://evil.example\r\n").rfind("HTTP/1.1 101", 0), 0u);
  EXPECT_EQ(ws("/session", "Origin: http://127.0.0.1\r\n").rfind("HTTP/1.1 101", 0), 0u);
}

}  // namespace
}  // namespace serve::web
