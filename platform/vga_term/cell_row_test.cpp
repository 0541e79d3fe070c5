// A row drawn by the window against the same row drawn here, pixel by pixel, from the font
// file and the VGA palette.
#include "platform/vga_term/cell_row.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/terminal/colours.h"
#include "platform/vga_term/vga_reference.h"

namespace qwin {
namespace {

using reference::TextCell;
using reference::vga_row;

// The low four bits of the attribute pick the text colour and bits 4-6 the background, so 0x1E
// becomes palette entry 14 on entry 1. Bit 7 is dropped and blink stays false; a test that wants
// blinking sets it on the cell afterwards.
std::vector<Cell> cells_of(const std::vector<TextCell>& row) {
  std::vector<Cell> cells;
  for (auto t : row)
    cells.push_back({t.ch, pc::kVgaPalette[t.attr & 15], pc::kVgaPalette[(t.attr >> 4) & 7], false});
  return cells;
}

// The buffer has no padding, so the pitch equals the row width. It starts as 0x123456 so that a
// pixel render_row left unwritten does not pass for black background.
std::vector<uint32_t> drawn(const std::vector<Cell>& cells, const RowLook& look,
                            const VgaFont& font = vga_font()) {
  std::vector<uint32_t> px(
      cells.size() * static_cast<size_t>(look.cell_width) * static_cast<size_t>(font.height), 0x123456);
  render_row(cells, font, look, px.data(), cells.size() * static_cast<size_t>(look.cell_width));
  return px;
}

// Box lines that must join across the 9th column, some that must not, colours, text.
const std::vector<TextCell> kRow = {{0xC4, 0x0B}, {0xC4, 0x0B}, {0xC5, 0x1E}, {0xCD, 0x0B}, {0xB3, 0x0B},
                                    {0xB0, 0x4F}, {0xDB, 0x06}, {0xDF, 0x2E}, {'A', 0x70},  {0xFE, 0x74},
                                    {0xBF, 0x0B}, {0x01, 0x5D}, {' ', 0x37},  {0xDE, 0x0C}};

TEST(CellRow, NineAndEightPixelColumnsAsTheVgaDrawsThem) {
  struct Case {
    const char* path;
    const VgaFont& built_in;
  } fonts[] = {{QPACK_VGA_TTF, vga_font()}, {QPACK_VGA_TTF_8X8, vga_font_8x8()}};
  for (const auto& f : fonts) {
    const int h = f.built_in.height;
    VgaFont file = reference::font_file(f.path, h);
    EXPECT_EQ(f.built_in.bits, file.bits) << "the built-in font is " << f.path;
    for (int width : {9, 8}) {
      std::vector<uint32_t> want = vga_row(kRow, file, width),
                            got = drawn(cells_of(kRow), RowLook{width, true, -1}, f.built_in);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        // Turns the flat index back into a place for the message: 14 cells at width 9 make 126
        // pixels a row, so i = 1000 is x = 118, y = 7, which is pixel 1 of cell 13.
        size_t x = i % (kRow.size() * width), y = i / (kRow.size() * width);
        ASSERT_EQ(got[i], want[i]) << h << " rows, width " << width << ", cell " << x / width << ", pixel "
                                   << x % width << "," << y;
      }
    }
  }
  // The point of the 9th column: a horizontal line runs unbroken through two cells.
  std::vector<uint32_t> px = drawn(cells_of(kRow), RowLook{9, true, -1});
  // Row 7 lies on the bar of the 8 x 16 font. x 0-17 spans the first two cells and so takes in
  // both ninth columns, x = 8 and x = 17, which a C4h cell fills from its eighth.
  for (int x = 0; x < 18; ++x) EXPECT_EQ(px[7 * 126 + x], pc::kVgaPalette[11]) << x;
  EXPECT_EQ(&vga_font_for(25), &vga_font());
  EXPECT_EQ(&vga_font_for(50), &vga_font_8x8()) << "the 50-line mode's font";
}

TEST(CellRow, BlinkHidesTheCharacterAndTheCursorUnderlines) {
  std::vector<Cell> cells = cells_of({{'X', 0x1E}, {'X', 0x1E}});
  cells[0].blink = true;
  const uint32_t yellow = pc::kVgaPalette[14], blue = pc::kVgaPalette[1];
  // The BIOS's cursor scan lines in each mode.
  struct Case {
    const VgaFont& font;
    int cursor_top, cursor_bottom;
  } cases[] = {{vga_font(), 13, 14}, {vga_font_8x8(), 6, 7}};
  for (const auto& c : cases) {
    const int h = c.font.height;
    // Cell 0 blinks in the off phase while the cursor stands on cell 1, which does not blink. The
    // second picture has no cursor and is what cell 1 must match outside the cursor lines.
    std::vector<uint32_t> off = drawn(cells, RowLook{9, false, 1}, c.font);
    std::vector<uint32_t> on = drawn(cells, RowLook{9, true, -1}, c.font);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(off[y * 18 + x], blue) << h << " rows, hidden while off: " << x << "," << y;
      for (int x = 9; x < 18; ++x) {
        if (y >= c.cursor_top && y <= c.cursor_bottom)
          EXPECT_EQ(off[y * 18 + x], yellow) << h << " rows, cursor line " << y;
        else
          EXPECT_EQ(off[y * 18 + x], on[y * 18 + x]) << h << " rows, the rest of the cell as it is";
      }
    }
    // Without this count a blinking cell that stayed blank in both phases would pass the checks
    // above.
    int shown = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 9; ++x) shown += on[y * 18 + x] == yellow;
    EXPECT_GT(shown, 10) << h << " rows, shown while on";
  }
}

TEST(CellRow, BlockElementsOutsideCodePage437ByShape) {
  auto block = [](int n) {
    return Cell{static_cast<uint16_t>(Cell::kBlockGlyph + n), 0xFFFFFF, 0x000000, false};
  };
  // In an 8 x 16 cell these are: x < 4 with y >= 8; y >= 16 - 16 * 4 / 8 = 8; x < (8 * 1 + 4) / 8
  // = 1; and the left half above row 8 with the right half below it. The points tested lie on
  // either side of those edges.
  std::vector<Cell> cells = {block(0x16), block(0x04), block(0x0F), block(0x1A)};  // ▖ ▄ ▏ ▚
  std::vector<uint32_t> px = drawn(cells, RowLook{8, true, -1});
  auto at = [&](int cell, int x, int y) { return px[static_cast<size_t>(y) * 32 + cell * 8 + x] != 0; };
  EXPECT_TRUE(at(0, 0, 15) && at(0, 3, 8) && !at(0, 4, 15) && !at(0, 0, 7)) << "lower left quadrant";
  EXPECT_TRUE(at(1, 7, 8) && !at(1, 7, 7)) << "lower half";
  EXPECT_TRUE(at(2, 0, 0) && !at(2, 1, 0)) << "left eighth";
  EXPECT_TRUE(at(3, 0, 0) && at(3, 7, 15) && !at(3, 7, 0) && !at(3, 0, 15)) << "diagonal quadrants";
}

TEST(CellRow, HalfLinesMeetThePcsOwnLines) {
  auto cell = [](uint16_t g) { return Cell{g, 0xFFFFFF, 0x000000, false}; };
  // ╴ beside ─, ╷ beside │: each half lies on the full line's pixels.
  std::vector<Cell> cells = {cell(Cell::kLineGlyph + Cell::kLeft), cell(0xC4),
                             cell(Cell::kLineGlyph + Cell::kDown), cell(0xB3)};
  std::vector<uint32_t> px = drawn(cells, RowLook{9, true, -1});
  auto lit = [&](int c, int x, int y) { return px[static_cast<size_t>(y) * 36 + c * 9 + x] != 0; };
  int on_left = 0, on_down = 0;
  // The check runs one way: a lit pixel of the half line must be lit in the full character, which
  // may have more. The counts below keep an empty piece from passing.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 9; ++x) {
      if (lit(0, x, y)) {
        EXPECT_TRUE(lit(1, x, y)) << "the half line leaves the line at " << x << "," << y;
        ++on_left;
      }
      if (lit(2, x, y)) {
        EXPECT_TRUE(lit(3, x, y)) << "the half line leaves the stem at " << x << "," << y;
        ++on_down;
      }
    }
  // The left arm ends at the stem's right edge, at most column 7, so column 8 stays dark though
  // the full line fills it.
  EXPECT_TRUE(lit(0, 0, 7) && !lit(0, 8, 7)) << "a left arm only";
  EXPECT_TRUE(lit(2, 3, 15) && !lit(2, 3, 0)) << "a lower arm only";
  EXPECT_GT(on_left, 3);
  EXPECT_GT(on_down, 7);
}

}  // namespace
}  // namespace qwin
