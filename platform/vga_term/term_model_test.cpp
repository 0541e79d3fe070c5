// The terminal the window shows, fed the sequences the pack writes.
#include "platform/vga_term/term_model.h"

#include <gtest/gtest.h>

#include "platform/terminal/colours.h"

namespace qwin {
namespace {

// The index is in the VGA's order, where blue is 1 and red is 4, while the terminal has red at 1:
// SGR 31 is expected here as 4, and with bold as 12.
uint32_t vga(int c) { return pc::kVgaPalette[c]; }

TEST(TermModel, CellsAsTheVgaShowsThem) {
  TermModel m(25, 80);
  struct Case {
    const char* what;
    std::string bytes;
    uint16_t glyph;
    uint32_t fg, bg;
    bool blink;
  } cases[] = {
      {"default colours", "x", 'x', vga(7), vga(0), false},
      {"24-bit colours", "\x1b[38;2;170;85;0;48;2;0;0;170m\xe2\x96\x88", 0xDB, vga(6), vga(1), false},
      {"16 colours in the terminal's order", "\x1b[0;33;44m\xe2\x98\xba", 0x01, vga(6), vga(1), false},
      {"bold is bright", "\x1b[0;1;31mA", 'A', vga(12), vga(0), false},
      {"bold brightens a 24-bit VGA colour", "\x1b[0;1;38;2;0;170;0mA", 'A', vga(10), vga(0), false},
      {"bright colours", "\x1b[0;94;47m\xc2\xb7", 0xFA, vga(9), vga(7), false},
      {"reverse", "\x1b[0;7m ", ' ', vga(0), vga(7), false},
      {"blink", "\x1b[0;5;32m*", '*', vga(2), vga(0), true},
      {"block elements by shape", "\x1b[0m\xe2\x96\x96", Cell::kBlockGlyph + 0x16, vga(7), vga(0), false},
      {"heavy lines as the PC's light ones", "\xe2\x94\x81", 0xC4, vga(7), vga(0), false},
      {"rounded corner", "\xe2\x95\xad", 0xDA, vga(7), vga(0), false},
      {"half line drawn by its arm", "\xe2\x95\xb7", Cell::kLineGlyph + Cell::kDown, vga(7), vga(0), false},
      {"no PC glyph", "\xe2\x82\xac", '?', vga(7), vga(0), false},
  };
  int col = 0;
  // One model takes the cases in turn and each prints a single character, so case n is read back
  // from column n of row 0. Colours and attributes carry over, so a new case has to begin with a
  // reset unless the one before it leaves the defaults.
  for (const auto& c : cases) {
    m.feed(c.bytes);
    Cell got = m.cell(0, col++);
    EXPECT_EQ(got.glyph, c.glyph) << c.what;
    EXPECT_EQ(got.fg, c.fg) << c.what;
    EXPECT_EQ(got.bg, c.bg) << c.what;
    EXPECT_EQ(got.blink, c.blink) << c.what;
  }
}

// An omitted or zero size keeps the current one: 8;;100 on 25 x 80 asks for 25 x 100.
TEST(TermModel, ResizeRequests) {
  struct Case {
    const char* bytes;
    int rows, cols;  // 0: no request
  } cases[] = {
      {"\x1b[8;50;80t", 50, 80},
      {"\x1b[8;;100t", 25, 100},
      {"\x1b[8;43t", 43, 80},
      {"\x1b[8;0;0t", 25, 80},
      {"\x1b[8;9999;9999t", TermModel::kMaxRows, TermModel::kMaxCols},
      {"\x1b[9;1t", 0, 0},
      {"\x1b[?8;50;80t", 0, 0},
      {"\x1b[8;50;80 t", 0, 0},
      {"\x1b[18t", 0, 0},
  };
  for (const auto& c : cases) {
    TermModel m(25, 80);
    m.feed(c.bytes);
    auto got = m.take_resize_request();
    if (c.rows == 0) {
      EXPECT_FALSE(got) << c.bytes + 1;
    } else {
      // Stops the test here when there is no request, since the next line dereferences the
      // optional.
      ASSERT_TRUE(got) << c.bytes + 1;
      EXPECT_EQ(*got, std::make_pair(c.rows, c.cols)) << c.bytes + 1;
    }
    EXPECT_FALSE(m.take_resize_request()) << "taken once";
  }
  TermModel m(25, 80);
  m.resize(50, 80);
  m.feed("\x1b[50;1HZ");
  EXPECT_EQ(m.cell(49, 0).glyph, 'Z');
}

TEST(TermModel, ChangedRowsCursorAndReplies) {
  TermModel m(25, 80);
  // Drops the flags set so far, so that the next call reports the changes of this feed alone.
  m.take_dirty();
  // Positions in the sequence count from 1: 4;10 is row 3, column 9, and the two letters move the
  // cursor on to column 11.
  m.feed("\x1b[?25l\x1b[4;10Hok");
  std::vector<bool> dirty = m.take_dirty();
  for (int r = 0; r < 25; ++r) EXPECT_EQ(dirty[r], r == 0 || r == 3) << r;  // the cursor left row 1
  EXPECT_FALSE(m.cursor_visible());
  EXPECT_EQ(m.cursor_row(), 3);
  EXPECT_EQ(m.cursor_col(), 11);
  m.feed("\x1b[?1049h");
  EXPECT_TRUE(m.alt_screen());
  m.feed("\x1b[c\x1b[6n");
  // Both answers queue up in the order asked. The cursor report counts from 1 again, so row 3,
  // column 11 comes back as 4;12.
  EXPECT_EQ(m.take_replies(), "\x1b[?1;2c\x1b[4;12R");
  EXPECT_EQ(m.take_replies(), "");
}

}  // namespace
}  // namespace qwin
