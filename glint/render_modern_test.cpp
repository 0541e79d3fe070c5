/*
 * Tests the modern renderer through the picture in the global state: render() clears and redraws
 * it, and the small accessors read cells, attributes and 24-bit colours back. A table covers
 * single sequences, and separate tests cover the row limit and clearing between files. The last
 * test feeds one drawing to the DOS layer's console driver too and compares the two screens cell
 * by cell.
 */
#include "glint/render_modern.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dos/ansi_console.h"
#include "glint/glint_state.h"
#include "platform/machine.h"

namespace glint {
namespace {

// The clear is part of the contract, since render_modern() draws over whatever the picture holds.
// No width is passed, so rows are 80 cells wide.
ModernPicture& render(const std::string& text) {
  state.modern.clear();
  render_modern(reinterpret_cast<const uint8_t*>(text.data()), text.size(), state.modern);
  return state.modern;
}

// The row stride is the default width of 80. These accessors would read the wrong cells in a
// picture of another width.
uint8_t ch(int r, int c) { return state.modern.cells[(r * 80 + c) * 2]; }
uint8_t at(int r, int c) { return state.modern.cells[(r * 80 + c) * 2 + 1]; }
// A cell stores a slot number, and the colour pair is looked up in the picture's table.
RgbPair rgb(int r, int c) { return state.modern.colours[state.modern.slot[r * 80 + c]]; }

std::string esc(const std::string& s) { return "\x1b[" + s; }

struct GlintModern : ::testing::Test {
  void SetUp() override { state.reset(); }
};

TEST_F(GlintModern, Sequences) {
  // The checks capture nothing and read the global picture, so each must run before the next
  // render replaces it.
  struct Case {
    const char* name;
    std::string text;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"ESC[m resets", esc("1;31m") + "a" + esc("m") + "b",
       [] {
         // Bold 0x08 plus red 0x04.
         EXPECT_EQ(at(0, 0), 0x0C);
         EXPECT_EQ(at(0, 1), 0x07);
       }},
      {"J with 2 erases and homes", "abc" + esc("44m") + esc("2J") + "x",
       [] {
         EXPECT_EQ(ch(0, 0), 'x');
         EXPECT_EQ(ch(0, 1), ' ');
         // Erased cells take the current pen: blue background 0x10 with the default foreground
         // 0x07.
         EXPECT_EQ(at(0, 1), 0x17);
         EXPECT_EQ(at(24, 79), 0x17);
       }},
      {"?7h is read as a sequence", esc("?7h") + "A",
       [] {
         EXPECT_EQ(ch(0, 0), 'A');
         // Had ?7h been printed as text, cell 1 would hold a character.
         EXPECT_EQ(ch(0, 1), 0);
       }},
      {"?33h is read and switches iCE on", esc("?33h") + "A",
       [] {
         EXPECT_EQ(ch(0, 0), 'A');
         EXPECT_TRUE(state.modern.ice);
       }},
      {"?33l switches it off again", esc("?33h") + esc("?33l"), [] { EXPECT_FALSE(state.modern.ice); }},
      {"24-bit background", esc("0;10;20;30t") + "A",
       [] {
         // The values pack as 0xRRGGBB: 10, 20, 30 become 0A, 14, 1E.
         EXPECT_EQ(rgb(0, 0).bg, 0x0A141Eu);
         EXPECT_EQ(rgb(0, 0).fg, kNoRgb);
       }},
      {"24-bit foreground, values capped at 255", esc("1;255;128;999t") + "A" + esc("0m") + "B",
       [] {
         // 999 is cut to 255, so the last byte is FF.
         EXPECT_EQ(rgb(0, 0).fg, 0xFF80FFu);
         EXPECT_EQ(state.modern.slot[1], 0);  // reset drops it
       }},
      {"inverse swaps the 24-bit colours", esc("1;1;2;3t") + esc("0;4;5;6t") + esc("7m") + "A",
       [] {
         // The text set foreground 1;2;3 and background 4;5;6; ESC[7m exchanges them for the cell.
         EXPECT_EQ(rgb(0, 0).fg, 0x040506u);
         EXPECT_EQ(rgb(0, 0).bg, 0x010203u);
       }},
      {"a palette colour replaces the 24-bit one", esc("1;1;2;3t") + esc("0;4;5;6t") + esc("32m") + "A",
       [] {
         EXPECT_EQ(rgb(0, 0).fg, kNoRgb);
         // Choosing a palette foreground leaves the 24-bit background in force.
         EXPECT_EQ(rgb(0, 0).bg, 0x040506u);
         EXPECT_EQ(at(0, 0), 0x02);
       }},
      {"backspace moves one column", "ab\bX", [] { EXPECT_EQ(ch(0, 1), 'X'); }},
      {"immediate wrap leaves an empty row", std::string(80, 'x') + "\r\nY",
       [] { EXPECT_EQ(ch(2, 0), 'Y'); }},
      {"LF starts a new row (Unix line ends)", "ab\nc", [] { EXPECT_EQ(ch(1, 0), 'c'); }},
      {"wrap off overwrites the last column", esc("?7l") + std::string(79, 'x') + "yz",
       [] {
         // The 79 x fill columns 0-78, y takes column 79, and z replaces it there because the
         // cursor cannot move on.
         EXPECT_EQ(ch(0, 79), 'z');
         EXPECT_EQ(ch(1, 0), 0);
       }},
      {"tab to the next stop", "ab\tc", [] { EXPECT_EQ(ch(0, 8), 'c'); }},
      {"Ctrl-Z ends the picture",
       "A\x1a"
       "B",
       [] { EXPECT_EQ(ch(0, 1), 0); }},
      {"ESC without [ is dropped", "\x1bQR", [] { EXPECT_EQ(ch(0, 0), 'Q'); }},
      {"positions are on the screen at the bottom",
       std::string(30, '\n') + esc("1;1H") + "Z" + esc("5A") + "U",
       [] {
         // Of thirty line feeds, 24 reach the bottom of the page and six scroll it, so the home
         // position is picture row 6.
         EXPECT_EQ(ch(6, 0), 'Z');
         EXPECT_EQ(ch(6, 1), 'U');  // up stops at the screen's top
         EXPECT_EQ(state.modern.rows, 31);
       }},
      {"no 400-row limit", std::string(500, '\n') + "E",
       [] {
         EXPECT_EQ(ch(500, 0), 'E');
         EXPECT_EQ(state.modern.rows, 501);
       }},
      {"rows past the first screen start black, whatever the pen",
       esc("44m") + std::string(30, '\n') + esc("5C") + "x",
       [] {
         // The pen is blue, but scrolled-in rows are not painted with it, and ESC[5C moves without
         // writing. The x is the first cell to get 0x17.
         EXPECT_EQ(at(30, 0), 0);
         EXPECT_EQ(at(30, 4), 0);
         EXPECT_EQ(at(30, 5), 0x17);
       }},
      {"save and restore", "ab" + esc("s") + "\ncd" + esc("u") + "X", [] { EXPECT_EQ(ch(0, 2), 'X'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    render(c.text);
    c.check();
  }
}

TEST_F(GlintModern, StopsAtTheLastRow) {
  // The last row is reached after kModernRows - 1 line feeds; the remaining ones are refused and
  // set cut_rows.
  render(std::string(kModernRows + 10, '\n') + "x");
  EXPECT_TRUE(state.modern.cut_rows);
  EXPECT_EQ(state.modern.rows, kModernRows);
  // The last row itself is drawn.
  render(std::string(kModernRows - 1, '\n') + "x");
  // One line feed fewer than the row count needs no refused scroll. It also shows that clear()
  // dropped the flag set by the first render.
  EXPECT_FALSE(state.modern.cut_rows);
  EXPECT_EQ(ch(kModernRows - 1, 0), 'x');
  EXPECT_EQ(state.modern.rows, kModernRows);
}

TEST_F(GlintModern, ClearingAfterAnEraseZeroesThePageItCleared) {
  // One row reached, but J coloured the whole first page.
  render(esc("44m") + esc("2J"));
  // Establishes that colour exists far below the single row of text. Otherwise the checks after
  // the next render would prove nothing.
  ASSERT_EQ(at(24, 79), 0x17);
  render("x");
  EXPECT_EQ(at(24, 79), 0);
  EXPECT_EQ(ch(1, 0), 0);
}

// A screen as art files draw it, fed to the console driver of the DOS layer as well: every
// cell must agree.
TEST_F(GlintModern, AgreesWithTheConsoleDriverCellByCell) {
  // Mixes wrapping, tabs, absolute and relative moves, save and restore, inverse, blink, line
  // erasing and wrap off. Positions stay within 25 rows so that nothing scrolls.
  std::string art = esc("0m") + esc("2J") + esc("1;44;33m") + std::string(80, '\xdb') + "\r\n";
  art += esc("0;36m") + " \xda\xc4\xc4\xbf " + esc("5;31m") + "blink" + esc("0m") + "\tafter tab\r\n";
  art += esc("10;20H") + esc("1;32m") + "placed" + esc("3D") + esc("2B") + "below" + esc("s");
  art += esc("20;75H") + "wrapping text" + esc("u") + esc("7m") + "rev" + esc("0m") + esc("K");
  art += esc("5;1H") + esc("45m") + "clear to end" + esc("K") + "\r\n" + esc("?7l") + esc("15;70H") +
         "no wrap here!" + esc("?7h");
  art += esc("22;1H") + "a\bb\x07" + esc("8;30m") + "hidden" + esc("0;1;37;40m") + esc("99C") + "!";
  art += esc("24;1H") + "last row";
  render(art);

  pc::VideoMemory screen;
  pc::dos::ConsoleState console;
  pc::dos::AnsiConsole(screen, console).write(art);
  // Without scrolling the picture's first 25 rows are the console's screen, so both use the same
  // row numbers.
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) {
      // Cells never written are blank on black in both.
      uint8_t mc = ch(r, c) ? ch(r, c) : ' ', ma = ch(r, c) ? at(r, c) : 0x07;
      ASSERT_EQ(mc, screen.ch(r, c)) << "char at " << r << "," << c;
      ASSERT_EQ(ma, screen.attr(r, c)) << "attr at " << r << "," << c;
    }
  }
}

}  // namespace
}  // namespace glint
