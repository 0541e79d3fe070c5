// The screen test in a real terminal: keys arrive as DOS codes, the glyph table and the
// colour pairs show as they should, and the program leaves its last screen behind.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/terminal/colours.h"
#include "platform/cp437/cp437.h"
#include "tests/e2e/tmux_session.h"

namespace {

const std::string kPack = QPACK_PACK_DIR;

e2e::TmuxOptions options(const std::string& colours) {
  e2e::TmuxOptions o;
  o.dir = kPack;
  o.env["QPACK_COLOURS"] = colours;
  return o;
}

TEST(ScreentestE2e, KeysPrintTheirDosCodes) {
  e2e::TmuxSession s({kPack + "/screentest"}, options("24bit"));
  ASSERT_TRUE(s.wait_for("Esc twice quits.")) << s.capture();
  const std::pair<const char*, const char*> keys[] = {
      {"F1", "0 59"},   {"F2", "0 60"},    {"Up", "0 72"},    {"Down", "0 80"},
      {"Left", "0 75"}, {"Right", "0 77"}, {"PPage", "0 73"}, {"NPage", "0 81"},
      {"Home", "0 71"}, {"End", "0 79"},   {"DC", "0 83"},    {"Escape", "27"},
      {"7", "55"},      {"q", "113"},      {"BSpace", "8"},   {"Enter", "13"}};
  for (const auto& [name, code] : keys) {
    s.send_keys({name});
    // Each key is awaited before the next, so a lone Esc is never joined to what follows.
    const std::string want = std::string("Last key: ") + code + "\n";
    ASSERT_TRUE(s.wait_until([&want](const std::string& pane) {
      return pane.find(want) != std::string::npos;
    })) << name
        << "\n"
        << s.capture();
  }
  s.send_keys({"Escape"});
  ASSERT_TRUE(s.wait_for("Last key: 27\n"));
  s.send_keys({"Escape"});
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_NE(s.capture().find("Screen test ended. Last keys:"), std::string::npos) << s.capture();
}

// Colour of PC colour c as tmux reports it for the given output.
int expected(int c, const std::string& colours) {
  if (colours == "24bit") return static_cast<int>(pc::kVgaPalette[c]);
  return e2e::PaneCell::kIndexed | ((c & 8) | pc::terminal_index(c));
}

class ScreentestColours : public testing::TestWithParam<std::string> {};

TEST_P(ScreentestColours, GlyphTableAndColourPairs) {
  const std::string colours = GetParam();
  e2e::TmuxSession s({kPack + "/screentest"}, options(colours));
  ASSERT_TRUE(s.wait_for("Esc twice quits.")) << s.capture();
  auto rows = s.cells();
  ASSERT_GE(rows.size(), 25u);
  for (int b = 0; b < 256; ++b) {
    const auto& row = rows[2 + b / 16];
    size_t col = 3 + 2 * (b % 16);
    if (pc::cp437_blank(static_cast<uint8_t>(b))) continue;
    ASSERT_GT(row.size(), col) << "row " << 2 + b / 16;
    if (b == 0xDB) {  // the full block is drawn solid: a blank in its colour
      EXPECT_EQ(row[col].glyph, " ");
      EXPECT_EQ(row[col].bg, expected(7, colours));
      continue;
    }
    EXPECT_EQ(row[col].glyph, pc::cp437_glyph(static_cast<uint8_t>(b))) << "byte " << b;
    EXPECT_EQ(row[col].fg, expected(7, colours)) << "byte " << b;
  }
  // The steady colour grid: background down, foreground across.
  const char hex[] = "0123456789ABCDEF";
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 16; ++fg) {
      const auto& cell = rows[2 + bg][38 + fg];
      EXPECT_EQ(cell.bg, expected(bg, colours)) << fg << " on " << bg;
      if (fg == bg) continue;  // drawn in its own background: nothing to see
      EXPECT_EQ(cell.glyph, std::string(1, hex[fg]));
      EXPECT_EQ(cell.fg, expected(fg, colours)) << fg << " on " << bg;
    }
  // The bottom-right cell.
  ASSERT_GE(rows[24].size(), 80u);
  EXPECT_EQ(rows[24][79].glyph, "\u25A0");
  EXPECT_EQ(rows[24][79].fg, expected(4, colours));
  // The blinking grid shows its digits half of the time.
  EXPECT_TRUE(s.wait_until([&](const std::string&) { return s.cells()[4][60 + 5].glyph == "5"; }));
  EXPECT_TRUE(s.wait_until([&](const std::string&) { return s.cells()[4][60 + 5].glyph == " "; }));
  s.send_keys({"Escape"});
  ASSERT_TRUE(s.wait_for("Last key: 27\n"));
  s.send_keys({"Escape"});
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(ScreentestE2e, ResizeShowsANoticeThenTheScreenAgain) {
  e2e::TmuxSession s({kPack + "/screentest"}, options("24bit"));
  ASSERT_TRUE(s.wait_for("Esc twice quits.")) << s.capture();
  s.resize(70, 20);
  ASSERT_TRUE(s.wait_for("This terminal is 70 x 20; the pack needs 80 x 25")) << s.capture();
  EXPECT_EQ(s.capture().find("Esc twice quits."), std::string::npos);
  s.resize(100, 30);
  ASSERT_TRUE(s.wait_for("Esc twice quits.")) << s.capture();
  auto rows = s.cells();
  EXPECT_EQ(rows[2 + 0xB][3 + 2 * 0].glyph, "\u2591");  // the glyph table at the top left again
  EXPECT_EQ(rows[24][79].glyph, "\u25A0");
}

// Ctrl-C and SIGTERM end the program with the terminal given back: normal screen, cursor on.
TEST(ScreentestE2e, SignalsRestoreTheTerminal) {
  for (const char* how : {"C-c", "TERM"}) {
    e2e::TmuxSession s({kPack + "/screentest"}, options("24bit"));
    ASSERT_TRUE(s.wait_for("Esc twice quits.")) << s.capture();
    EXPECT_EQ(s.tmux({"display-message", "-p", "-t", "t", "#{alternate_on} #{cursor_flag}"}), "1 0\n");
    if (std::string(how) == "C-c") {
      s.send_keys({"C-c"});
      EXPECT_EQ(s.wait_exit(), 128 + 2) << how;
    } else {
      ASSERT_TRUE(s.signal(SIGTERM));
      EXPECT_EQ(s.wait_exit(), 128 + 15) << how;
    }
    EXPECT_EQ(s.tmux({"display-message", "-p", "-t", "t", "#{alternate_on} #{cursor_flag}"}), "0 1\n") << how;
  }
}

INSTANTIATE_TEST_SUITE_P(Output, ScreentestColours, testing::Values("24bit", "16"));

}  // namespace
