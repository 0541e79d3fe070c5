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
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <sstream>
#include <thread>

#include "serve/sqlite_inbox.h"
#include "tests/e2e/web/cdp_browser.h"
#include "platform/vga_term/vga_reference.h"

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

// The server under test, with browsers only; its log read as it comes.
class Server {
 public:
  explicit Server(const std::string& program) {
    char dir[] = "/tmp/qpack-web-e2e-XXXXXX";
    if (!mkdtemp(dir)) return;
    state_ = dir;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    std::vector<std::string> args = {QPACK_SERVE, "--pack", QPACK_PACK_DIR, "--state", state_, "--ssh", "off",
                                     "--telnet", "off", "--http", "0", "--program", program,
                                     // a browser's spare connections count too: room for three pages
                                     "--max-per-address", "12"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(err[1]);
    out_ = err[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    wait_until([&] { return port() > 0 || !running(); });
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
    std::error_code ec;
    if (!state_.empty()) std::filesystem::remove_all(state_, ec);
  }
  bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  const std::string& state() const { return state_; }
  // What it logged so far.
  const std::string& log() {
    char buf[4096];
    for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) log_.append(buf, static_cast<size_t>(n));
    return log_;
  }
  int port() {
    const std::string mark = "listening for browsers on http://127.0.0.1:";
    size_t at = log().find(mark);
    return at == std::string::npos ? 0 : std::atoi(log_.c_str() + at + mark.size());
  }
  std::string url() { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
  // How many sessions started, and ended, so far.
  int count(const char* what) {
    int n = 0;
    for (size_t at = 0; (at = log().find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  }
  int started() { return count(" start web "); }
  int ended() { return count(" end web "); }
  // The server's descendants: the sandboxes and the programs in them.
  std::vector<pid_t> children() const {
    std::map<pid_t, pid_t> parent;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::ifstream f(e.path() / "stat");
      std::string stat;
      if (!std::getline(f, stat)) continue;
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      pid_t ppid;
      if (rest >> state >> ppid) parent[std::atoi(e.path().filename().c_str())] = ppid;
    }
    std::vector<pid_t> out;
    for (auto [pid, p] : parent) {
      for (pid_t up = p; up > 1; up = parent.count(up) ? parent[up] : 0)
        if (up == pid_) {
          out.push_back(pid);
          break;
        }
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string state_, log_;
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
    ASSERT_GT(server_->port(), 0) << "the server did not start: " << server_->log();
    tab_ = browser_->open(server_->url());
  }

  // Where the canvas's row differs from the VGA's picture of cells put at column col, or "".
  std::string row_difference(int row, int col, const std::vector<TextCell>& cells) {
    static const qwin::VgaFont font = qwin::reference::font_file(QPACK_VGA_FONT);
    std::vector<uint32_t> want = qwin::reference::vga_row(cells, font, 9);
    const int w = static_cast<int>(cells.size()) * 9;
    std::string js = "(() => { const c = document.getElementById('screen');"
                     " if (!c || c.height < " + std::to_string((row + 1) * 16) + ") return '';"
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

// The text of the screen as the page offers it to screen readers.
std::string screen_text(cdp::Browser& b, const cdp::Tab& t) {
  return b.evaluate(t, "(document.getElementById('screen-text') || {}).textContent || ''").get<std::string>();
}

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
  EXPECT_EQ(browser_->evaluate(tab_, "document.title"), "screentest - [Q] info pack");
  // The text alternative follows the screen: its letters as Unicode, the box lines too.
  EXPECT_TRUE(wait_until([&] {
    std::string t = screen_text(*browser_, tab_);
    return t.find("Press keys") != std::string::npos && t.find("\u2554\u2550\u2550\u2566") != std::string::npos;
  })) << screen_text(*browser_, tab_);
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
  ASSERT_FALSE(server_->children().empty()) << "the program runs";
  browser_->close(tab_);
  EXPECT_TRUE(wait_until([&] { return server_->ended() == 1 && server_->children().empty(); })) << server_->log();
}

TEST_F(WebE2e, AHostileMessageEndsThatSessionOnly) {
  start("screentest");
  expect_row(24, 1, text("Press keys", 0x70), "screentest is up");
  cdp::Tab second = browser_->open(server_->url());
  ASSERT_TRUE(wait_until([&] { return server_->started() == 2; })) << server_->log();
  // A third session from the first page, which sends a key message cut short in its code name.
  browser_->evaluate(tab_, "new Promise(r => { const ws = new WebSocket('ws://' + location.host + '/session', 'qpack-screen');"
                           " ws.binaryType = 'arraybuffer'; ws.onopen = () => ws.send(new Uint8Array([1, 0, 9, 65]));"
                           " ws.onclose = () => r(true); })");
  EXPECT_TRUE(wait_until([&] { return server_->ended() == 1; })) << server_->log();
  EXPECT_NE(server_->log().find("reason=\"the page sent what it should not\""), std::string::npos) << server_->log();
  // The two pages' own sessions go on: their keys still arrive.
  for (const cdp::Tab* t : {&tab_, &second}) {
    browser_->key(*t, "F2", "F2");
    EXPECT_TRUE(wait_until([&] { return screen_text(*browser_, *t).find("Last key: 0 60") != std::string::npos; }));
  }
  EXPECT_EQ(server_->ended(), 1);
}

TEST_F(WebE2e, AFormFilledInThePageLandsInTheInbox) {
  start("groupapp");
  auto wait_text = [&](const std::string& shown) {
    bool ok = wait_until([&] { return screen_text(*browser_, tab_).find(shown) != std::string::npos; });
    EXPECT_TRUE(ok) << "waiting for " << shown << ":\n" << screen_text(*browser_, tab_);
    return ok;
  };
  auto type = [&](const std::string& s) {
    for (char c : s) browser_->key(tab_, std::string(1, c), "");
  };
  ASSERT_TRUE(wait_text("CHOOSE YOUR OUTPUT DEVICE"));
  type("5");
  ASSERT_TRUE(wait_text("[Slam any KEY to continue]"));
  type("x");
  ASSERT_TRUE(wait_text("Apply as a VGA/ANSI artist"));
  browser_->key(tab_, "Enter", "Enter");
  ASSERT_TRUE(wait_text("ARTIST APPLICATION"));
  // Each answer shown before the next, as a visitor types.
  const char* answers[] = {"Hx1", "Rx2", "Px3", "Cx4", "Tx5", "Yx6", "Bx7", "Bx8", "Rx9", "Rx10", "Rx11", "Gx12", "Gx13",
                           "y",   "Sx14", "Ox15", "Nx16", "Nx17", "Nx18"};
  for (const char* a : answers) {
    type(a);
    ASSERT_TRUE(wait_text(std::string(a) == "y" ? "(Y/N)[y]" : a));
    browser_->key(tab_, "Enter", "Enter");
  }
  ASSERT_TRUE(wait_text("Apply as a VGA/ANSI artist"));
  // Collected as soon as the file is complete, while the visitor is still there.
  std::vector<serve::Application> apps;
  EXPECT_TRUE(wait_until([&] {
    serve::SqliteInbox inbox(server_->state() + "/inbox.db");
    apps = inbox.list();
    return apps.size() == 1;
  }));
  ASSERT_EQ(apps.size(), 1u) << server_->log();
  EXPECT_EQ(apps[0].kind, "artist");
  EXPECT_EQ(apps[0].protocol, "web");
  EXPECT_EQ(apps[0].remote_address, "127.0.0.1");
  EXPECT_EQ(apps[0].bytes.rfind("Handle    :[Hx1]\r\nReal Name :[Rx2]\r\n", 0), 0u) << apps[0].bytes;
  EXPECT_NE(apps[0].bytes.find("[Nx18]\r\n"), std::string::npos);
}

}  // namespace
