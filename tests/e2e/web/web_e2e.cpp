// The pack in headless Chromium: screentest's canvas against the VGA's pixels, keys typed in
// the page arriving as DOS codes, and closing the tab ending the session and its program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/e2e/web/cdp_browser.h"
#include "window/vga_reference.h"

extern char** environ;

namespace {

using qwin::reference::TextCell;
using qwin::reference::text;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(30);

bool wait_until(const std::function<bool()>& ok) {
  auto end = Clock::now() + kDeadline;
  while (Clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return ok();
}

// The server under test, its output lines read as they come.
class Server {
 public:
  explicit Server(const std::string& program) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string host = WEB_HOST, pack = QPACK_PACK_DIR;
    char* argv[] = {host.data(), pack.data(), const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    wait_until([&] { return port() > 0; });
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  // What it printed so far.
  const std::string& log() {
    char buf[4096];
    for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) log_.append(buf, static_cast<size_t>(n));
    return log_;
  }
  int port() {
    size_t at = log().find("port ");
    return at == std::string::npos ? 0 : std::atoi(log_.c_str() + at + 5);
  }
  std::string url() { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
  // The pid of the program of the n-th session (from 1), or -1.
  pid_t session_pid(int n, const char* what = "start ") {
    std::istringstream s(log());
    std::string line;
    for (int seen = 0; std::getline(s, line);)
      if (line.rfind(what, 0) == 0 && ++seen == n) return std::atoi(line.c_str() + std::strlen(what));
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string log_;
};

class WebE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!*CHROMIUM_EXECUTABLE) {
      std::fprintf(stderr, "Chromium is not installed: the browser tests are skipped\n");
      std::_Exit(77);
    }
    browser_ = std::make_unique<cdp::Browser>(CHROMIUM_EXECUTABLE);
    ASSERT_TRUE(browser_->ok()) << "Chromium did not start";
  }
  void start(const std::string& program) {
    server_ = std::make_unique<Server>(program);
    ASSERT_GT(server_->port(), 0) << "the server did not start";
    tab_ = browser_->open(server_->url());
  }

  // Where the canvas's row differs from the VGA's picture of cells put at column col, or "".
  std::string row_difference(int row, int col, const std::vector<TextCell>& cells) {
    static const qwin::VgaFont font = qwin::reference::font_file(QPACK_VGA_FONT);
    std::vector<uint32_t> want = qwin::reference::vga_row(cells, font, 9);
    const int w = static_cast<int>(cells.size()) * 9;
    std::string js = "(() => { const c = document.getElementById('screen');"
                     " if (c.height < " + std::to_string((row + 1) * 16) + ") return '';"
                     " const d = c.getContext('2d').getImageData(" + std::to_string(col * 9) + ", " +
                     std::to_string(row * 16) + ", " + std::to_string(w) + ", 16).data; let s = '';"
                     " for (let i = 0; i < d.length; i += 4) s += (d[i] << 16 | d[i + 1] << 8 | d[i + 2]).toString(16).padStart(6, '0');"
                     " return s; })()";
    std::string got = browser_->evaluate(tab_, js).get<std::string>();
    if (got.size() != want.size() * 6) return "no picture of that size yet";
    for (size_t i = 0; i < want.size(); ++i) {
      uint32_t px = static_cast<uint32_t>(std::stoul(got.substr(i * 6, 6), nullptr, 16));
      if (px != want[i]) {
        std::ostringstream s;
        s << "row " << row << ", column " << col + (i % w) / 9 << ", pixel " << (i % w) % 9 << "," << i / w << ": "
          << std::hex << px << " instead of " << want[i];
        return s.str();
      }
    }
    return {};
  }
  void expect_row(int row, int col, const std::vector<TextCell>& cells, const std::string& what) {
    std::string diff;
    bool ok = wait_until([&] { return (diff = row_difference(row, col, cells)).empty(); });
    EXPECT_TRUE(ok) << what << ": " << diff;
  }

  std::unique_ptr<cdp::Browser> browser_;
  std::unique_ptr<Server> server_;
  cdp::Tab tab_;
};

std::vector<TextCell> operator+(std::vector<TextCell> a, const std::vector<TextCell>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A row of screentest's glyph table: its label, then 16 glyphs a column apart.
std::vector<TextCell> glyph_row(int high) {
  std::vector<TextCell> row = {{static_cast<uint8_t>("0123456789ABCDEF"[high]), 0x0E}, {' ', 7}};
  for (int i = 0; i < 16; ++i) {
    row.push_back({' ', 7});
    row.push_back({static_cast<uint8_t>(high * 16 + i), 7});
  }
  return row;
}

bool alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

TEST_F(WebE2e, ScreentestShowsAsTheVgaDrawsIt) {
  start("screentest");
  expect_row(14, 0, glyph_row(0xC) + text("  ", 7) +
                         text("\xCC\xCD\xCD\xCE\xCD\xCD\xB9 \xC3\xC4\xC4\xC5\xC4\xC4\xB4 \xC6\xCD\xD8\xCD\xB5", 0x0B) +
                         text(std::string(23, ' '), 7),
             "glyph row C0h-CFh and a frame row");
  expect_row(16, 0, glyph_row(0xE) + text("  ", 7) +
                         text("\xC8\xCD\xCD\xCA\xCD\xCD\xBC \xC0\xC4\xC4\xC1\xC4\xC4\xD9 \xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF", 0x0B),
             "block and shade characters");
  std::vector<TextCell> grid = {{'1', 0x0E}, {' ', 7}};
  for (int fg = 0; fg < 16; ++fg) grid.push_back({static_cast<uint8_t>("0123456789ABCDEF"[fg]), static_cast<uint8_t>(0x10 | fg)});
  expect_row(3, 0, glyph_row(1) + text("  ", 7) + grid, "control-code glyphs and colours on blue");
  expect_row(18, 36, text("Colour output: 24-bit", 7), "the page takes 24-bit colour");
  EXPECT_EQ(browser_->evaluate(tab_, "document.title"), "screentest - [Q] info pack");
  // The text alternative follows the screen: its letters as Unicode, the box lines too.
  EXPECT_TRUE(wait_until([&] {
    std::string t = browser_->evaluate(tab_, "document.getElementById('screen-text').textContent");
    return t.find("Colour output: 24-bit") != std::string::npos && t.find("\u2554\u2550\u2550\u2566") != std::string::npos;
  }));
}

TEST_F(WebE2e, KeysArriveAsDosCodes) {
  start("screentest");
  expect_row(24, 1, text("Press keys", 0x70), "screentest is up");
  struct Key {
    std::string key, code;
    int modifiers;
    std::string dos;
  } keys[] = {
      {"F1", "F1", 0, "0 59"},         {"a", "KeyA", 1, "0 30"},       {"ArrowUp", "ArrowUp", 0, "0 72"},
      {"5", "Numpad5", 0, "53"},       {"Delete", "Delete", 0, "0 83"}, {"b", "KeyB", 2, "2"},
      {"PageDown", "PageDown", 0, "0 81"}, {"F10", "F10", 0, "0 68"}, {"x", "KeyX", 0, "120"},
  };
  for (const auto& k : keys) {
    browser_->key(tab_, k.key, k.code, k.modifiers);
    expect_row(20, 0, text("Last key: ", 0x0E) + text(k.dos + "      ", 0x0F), "key " + k.code);
  }
}

TEST_F(WebE2e, ClosingTheTabEndsTheSessionAndItsProgram) {
  start("screentest");
  expect_row(24, 1, text("Press keys", 0x70), "screentest is up");
  pid_t pid = server_->session_pid(1);
  ASSERT_TRUE(alive(pid));
  browser_->close(tab_);
  EXPECT_TRUE(wait_until([&] { return server_->session_pid(1, "end ") == pid && !alive(pid); }))
      << server_->log();
}

TEST_F(WebE2e, AHostileMessageEndsThatSessionOnly) {
  start("screentest");
  expect_row(24, 1, text("Press keys", 0x70), "screentest is up");
  cdp::Tab second = browser_->open(server_->url());
  ASSERT_TRUE(wait_until([&] { return server_->session_pid(2) > 0; }));
  // The first page sends a key message cut short inside its code name.
  browser_->evaluate(tab_, "new Promise(r => { const ws = new WebSocket('ws://' + location.host + '/session', 'qpack-screen');"
                           " ws.binaryType = 'arraybuffer'; ws.onopen = () => ws.send(new Uint8Array([1, 0, 9, 65]));"
                           " ws.onclose = () => r(true); })");
  pid_t hostile = server_->session_pid(3);
  ASSERT_GT(hostile, 0) << server_->log();
  EXPECT_TRUE(wait_until([&] { return server_->log().find("end " + std::to_string(hostile) + "\n") != std::string::npos; }))
      << server_->log();
  EXPECT_TRUE(alive(server_->session_pid(1))) << "the first page's own session goes on";
  EXPECT_TRUE(alive(server_->session_pid(2))) << "and so does the second page's";
  browser_->close(second);
}

}  // namespace
