/*
 * Plays the generated bytes into libvterm and checks the resulting cells, colours and cursor, so
 * what is tested is the picture and not the exact sequences. One test lets the encoder write a
 * frame, lays the cells over it, then encodes again; the others check the cases with no output and
 * the comparison of positions.
 */
#include "terminal/true_colour_cells.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "terminal/frame_encoder.h"

namespace pc {
namespace {

// A terminal emulator as the oracle of what the bytes show.
struct Vt {
  VTerm* vt = vterm_new(25, 80);
  VTermScreen* screen;
  Vt() {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Vt() { vterm_free(vt); }
  void feed(const std::string& b) { vterm_input_write(vt, b.data(), b.size()); }
  VTermScreenCell cell(int r, int c) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
    return cell;
  }
  // Takes the colour by value because the conversion rewrites it in place, turning a palette index
  // into RGB.
  uint32_t rgb(VTermColor c) const {
    vterm_screen_convert_color_to_rgb(screen, &c);
    return static_cast<uint32_t>(c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue);
  }
};

TEST(TrueColourCells, DrawnOverTheFrameWithoutDisturbingIt) {
  VideoMemory screen;
  screen.put(3, 10, 'A', 0x1E);
  screen.put(3, 11, 'B', 0x1E);
  // The bottom right corner, where one character too many could wrap and scroll the picture.
  screen.put(24, 79, 'Z', 0x07);
  screen.cursor_row = 5;
  screen.cursor_col = 7;
  FrameEncoder enc;
  std::string out;
  enc.encode(screen, true, out);
  // Set after encoding, so the frame first draws B with attribute 0x1E and the overlay has to
  // replace it.
  screen.true_colour = {{3, 11, 0x123456, 0xC86400}, {24, 79, 0xFFFFFF, 0x0000FF}};
  append_true_colour_cells(screen, ColourDepth::k24bit, 25, 80, out);
  Vt vt;
  vt.feed(out);
  EXPECT_EQ(vt.rgb(vt.cell(3, 11).fg), 0x123456u);
  EXPECT_EQ(vt.rgb(vt.cell(3, 11).bg), 0xC86400u);
  EXPECT_EQ(vt.cell(3, 11).chars[0], 'B');
  EXPECT_EQ(vt.rgb(vt.cell(24, 79).bg), 0x0000FFu);
  EXPECT_EQ(vt.rgb(vt.cell(3, 10).bg), 0x0000AAu);  // its neighbour keeps the palette colour
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt.vt), &p);
  EXPECT_EQ(p.row, 5);
  EXPECT_EQ(p.col, 7);

  // The next frame's changes land in the colours the encoder believes are set.
  screen.put(0, 0, 'x', 0x4F);
  std::string next;
  enc.encode(screen, true, next);
  vt.feed(next);
  // Attribute 0x4F is background 4, red, and foreground 15, white.
  EXPECT_EQ(vt.rgb(vt.cell(0, 0).bg), 0xAA0000u);
  EXPECT_EQ(vt.rgb(vt.cell(0, 0).fg), 0xFFFFFFu);
}

TEST(TrueColourCells, NothingWhereTheTerminalCannotShowThem) {
  VideoMemory screen;
  screen.true_colour = {{0, 0, 1, 2}};
  std::string out;
  append_true_colour_cells(screen, ColourDepth::k16, 25, 80, out);
  append_true_colour_cells(screen, ColourDepth::k24bit, 24, 80, out);  // too small: a notice shows
  EXPECT_EQ(out, "");
}

TEST(TrueColourCells, Covers) {
  using C = VideoMemory::TrueColourCell;
  // (1, 1) is skipped and (2, 0) matches although its colours differ.
  EXPECT_TRUE(covers({C{1, 1, 0, 0}, C{2, 0, 5, 5}}, {C{2, 0, 1, 1}}));
  EXPECT_FALSE(covers({C{1, 1, 0, 0}}, {C{1, 1, 0, 0}, C{2, 0, 0, 0}}));
  EXPECT_TRUE(covers({}, {}));
}

}  // namespace
}  // namespace pc
