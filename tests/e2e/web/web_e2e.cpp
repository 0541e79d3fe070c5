// The pack in headless Chromium against qpack-serve: screentest's canvas against the VGA's
// pixels, keys typed in the page arriving as DOS codes, the 50-line mode, closing the tab
// ending the session and its program, a hostile page, a form landing in the inbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/vga_term/vga_reference.h"
#include "serve/sqlite_inbox.h"
#include "tests/e2e/poll_until.h"
#include "tests/e2e/screentest_rows.h"
#include "tests/e2e/web/cdp_browser.h"
#include "tests/e2e/sandbox_here.h"
#include "tests/e2e/web/serve_process.h"

namespace {

using qwin::reference::text;
using qwin::reference::TextCell;
using e2e::operator+;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(30);

bool wait_until(const std::function<bool()>& ok) { return e2e::poll_until(ok, kDeadline); }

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
    server_ = std::make_unique<web_test::ServeProcess>(
        program, std::vector<std::string>{// a browser's spare connections count too: room for three pages
                                          "--max-per-address", "12"});
    ASSERT_GT(server_->port(), 0) << "the server did not start: " << server_->log();
    tab_ = browser_->open(server_->url());
  }

  // Where the canvas's row differs from the VGA's picture of cells put at column col, or "".
  std::string row_difference(int row, int col, const std::vector<TextCell>& cells) {
    static const qwin::VgaFont font = qwin::reference::font_file(QPACK_VGA_TTF);
    std::vector<uint32_t> want = qwin::reference::vga_row(cells, font, 9);
    const int w = static_cast<int>(cells.size()) * 9;
    std::string js =
        "(() => { const c = document.getElementById('screen');"
        " if (!c || c.height < " +
        std::to_string((row + 1) * 16) +
        ") return '';"
        " const d = c.getContext('2d').getImageData(" +
        std::to_string(col * 9) + ", " + std::to_string(row * 16) + ", " + std::to_string(w) +
        ", 16).data; let s = '';"
        " for (let i = 0; i < d.length; i += 4) s += (d[i] << 16 | d[i + 1] << 8 | d[i + "
        "2]).toString(16).padStart(6, '0');"
        " return s; })()";
    std::string got = browser_->evaluate(tab_, js).get<std::string>();
    if (got.size() != want.size() * 6) return "no picture of that size yet";
    for (size_t i = 0; i < want.size(); ++i) {
      uint32_t px = static_cast<uint32_t>(std::stoul(got.substr(i * 6, 6), nullptr, 16));
      if (px != want[i]) {
        std::ostringstream s;
        s << "row " << row << ", column " << col + (i % w) / 9 << ", pixel " << (i % w) % 9 << "," << i / w
          << ": " << std::hex << px << " instead of " << want[i];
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
  std::unique_ptr<web_test::ServeProcess> server_;
  cdp::Tab tab_;
};

// The text of the screen as the page offers it to screen readers.
std::string screen_text(cdp::Browser& b, const cdp::Tab& t) {
  return b.evaluate(t, "(document.getElementById('screen-text') || {}).textContent || ''").get<std::string>();
}

TEST_F(WebE2e, ScreentestShowsAsTheVgaDrawsIt) {
  start("screentest");
  for (const auto& r : e2e::screentest_rows()) expect_row(r.row, r.col, r.cells, r.what);
  EXPECT_EQ(browser_->evaluate(tab_, "document.title"), "screentest - [Q] info pack");
  // The text alternative follows the screen: its letters as Unicode, the box lines too.
  EXPECT_TRUE(wait_until([&] {
    std::string t = screen_text(*browser_, tab_);
    return t.find("Press keys") != std::string::npos &&
           t.find("\u2554\u2550\u2550\u2566") != std::string::npos;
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
      {"F1", "F1", 0, "0 59"},
      {"a", "KeyA", 1, "0 30"},
      {"ArrowUp", "ArrowUp", 0, "0 72"},
      {"5", "Numpad5", 0, "53"},
      {"Delete", "Delete", 0, "0 83"},
      {"b", "KeyB", 2, "2"},
      {"PageDown", "PageDown", 0, "0 81"},
      {"F10", "F10", 0, "0 68"},
      {"x", "KeyX", 0, "120"},
  };
  for (const auto& k : keys) {
    browser_->key(tab_, k.key, k.code, k.modifiers);
    expect_row(20, 0, text("Last key: ", 0x0E) + text(k.dos + "      ", 0x0F), "key " + k.code);
    if (&k == &keys[0]) {  // a screen reader hears it
      EXPECT_TRUE(wait_until([&] {
        std::string said = browser_->evaluate(tab_, "document.getElementById('screen-news').textContent");
        return said.find("Last key: 0 59") != std::string::npos;
      }));
    }
  }
}

TEST_F(WebE2e, TheFiftyLineModeReachesThePage) {
  start("glint");
  auto shows = [&](const std::string& t) {
    return wait_until([&] { return screen_text(*browser_, tab_).find(t) != std::string::npos; });
  };
  ASSERT_TRUE(shows("A tall night piece")) << screen_text(*browser_, tab_);
  browser_->key(tab_, "ArrowDown", "ArrowDown");
  browser_->key(tab_, "Enter", "Enter");
  ASSERT_TRUE(shows("Lines")) << screen_text(*browser_, tab_);
  // The program asks its terminal for 50 rows; the page's screen takes them in the 8-row font,
  // as tall as the 25 rows were.
  browser_->key(tab_, "m", "KeyM");
  EXPECT_TRUE(wait_until([&] {
    std::string t = screen_text(*browser_, tab_);
    return std::count(t.begin(), t.end(), '\n') >= 25;  // more rows than 25 hold the picture
  })) << screen_text(*browser_, tab_);
  EXPECT_TRUE(wait_until([&] {
    return browser_->evaluate(tab_,
                              "(() => { const c = document.getElementById('screen'); return c.width + 'x' + "
                              "c.height; })()") == "720x400";
  }));
}

TEST_F(WebE2e, ClosingTheTabEndsTheSessionAndItsProgram) {
  start("screentest");
  expect_row(24, 1, text("Press keys", 0x70), "screentest is up");
  ASSERT_FALSE(server_->children().empty()) << "the program runs";
  browser_->close(tab_);
  EXPECT_TRUE(wait_until([&] { return server_->ended() == 1 && server_->children().empty(); }))
      << server_->log();
}

TEST_F(WebE2e, AHostileMessageEndsThatSessionOnly) {
  start("screentest");
  expect_row(24, 1, text("Press keys", 0x70), "screentest is up");
  cdp::Tab second = browser_->open(server_->url());
  ASSERT_TRUE(wait_until([&] { return server_->started() == 2; })) << server_->log();
  // A third session from the first page, which sends a key message cut short in its code name.
  browser_->evaluate(
      tab_,
      "new Promise(r => { const ws = new WebSocket('ws://' + location.host + '/session', 'qpack-screen');"
      " ws.binaryType = 'arraybuffer'; ws.onopen = () => ws.send(new Uint8Array([1, 0, 9, 65]));"
      " ws.onclose = () => r(true); })");
  EXPECT_TRUE(wait_until([&] { return server_->ended() == 1; })) << server_->log();
  EXPECT_NE(server_->log().find("reason=\"the page sent what it should not\""), std::string::npos)
      << server_->log();
  // The two pages' own sessions go on: their keys still arrive.
  for (const cdp::Tab* t : {&tab_, &second}) {
    browser_->key(*t, "F2", "F2");
    EXPECT_TRUE(
        wait_until([&] { return screen_text(*browser_, *t).find("Last key: 0 60") != std::string::npos; }));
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
  const char* answers[] = {"Hx1",  "Rx2",  "Px3",  "Cx4", "Tx5",  "Yx6",  "Bx7",  "Bx8",  "Rx9", "Rx10",
                           "Rx11", "Gx12", "Gx13", "y",   "Sx14", "Ox15", "Nx16", "Nx17", "Nx18"};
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
