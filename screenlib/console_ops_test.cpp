/*
 * Checks cursor movement, colours, wrapping, scrolling, clearing and key reading through the
 * console state and the screen cells. The central rule is the delayed wrap: a glyph in column 80
 * of row 24 or 25 leaves the cursor there, and the scroll comes with the next glyph. SetCursor,
 * WriteLine and ClearScreen cancel that wait.
 */
#include <gtest/gtest.h>

#include "screenlib/test_screen.h"

namespace screenlib {
namespace {

using testing::Fixture;
using testing::row_cells;

class ConsoleOps : public ::testing::Test, public Fixture {};

TEST_F(ConsoleOps, TextWrapsToTheNextRowOnRows1To23) {
  con.SetColor(14, 1);
  con.SetCursor(5, 79);
  con.WriteText("ABC");
  EXPECT_EQ(t.ch(5, 79), 'A');
  EXPECT_EQ(t.ch(5, 80), 'B');
  EXPECT_EQ(t.ch(6, 1), 'C');
  EXPECT_EQ(t.attr(6, 1), 0x1E);
  EXPECT_EQ(con.cursorRow(), 6);
  EXPECT_EQ(con.cursorCol(), 2);
  // Row 23 wraps at once, because row 24 is still free below it; no scroll is involved.
  con.SetCursor(23, 80);
  con.WriteText("D");
  EXPECT_EQ(con.cursorRow(), 24);
  EXPECT_EQ(con.cursorCol(), 1);
}

TEST_F(ConsoleOps, Row24WaitsAtColumn80AndScrollsOnlyForAFurtherCharacter) {
  con.SetCursor(1, 1);
  con.WriteText("top");
  con.SetCursor(25, 1);
  con.WriteText("status");
  con.SetCursor(24, 78);
  con.WriteText("xyz");
  EXPECT_EQ(t.row(24).substr(77), "xyz");
  EXPECT_EQ(con.cursorRow(), 24);
  EXPECT_EQ(con.cursorCol(), 80);
  EXPECT_EQ(t.row(1).substr(0, 3), "top");  // nothing scrolled yet

  // The pending wrap scrolls rows 1-24 first, then W goes to row 24, column 1.
  con.WriteText("W");
  EXPECT_EQ(t.row(23).substr(77), "xyz");
  EXPECT_EQ(t.row(24).substr(0, 2), "W ");
  EXPECT_EQ(t.row(25).substr(0, 6), "status");  // row 25 stays
  EXPECT_EQ(t.row(1).substr(0, 3), "   ");
  EXPECT_EQ(con.cursorRow(), 24);
  EXPECT_EQ(con.cursorCol(), 2);
}

TEST_F(ConsoleOps, Row25WaitsAtColumn80ThenScrollsRows1To24AndContinuesOnRow24) {
  con.SetCursor(24, 1);
  con.WriteText("row24");
  con.SetCursor(25, 79);
  con.WriteText("XY");
  EXPECT_EQ(con.cursorRow(), 25);
  EXPECT_EQ(con.cursorCol(), 80);
  EXPECT_EQ(t.row(24).substr(0, 5), "row24");
  // Z does not stay on row 25: the scroll moves the cursor to row 24, and XY remains where it was
  // written.
  con.WriteText("Z");
  EXPECT_EQ(t.row(23).substr(0, 5), "row24");
  EXPECT_EQ(t.row(24).substr(0, 2), "Z ");
  EXPECT_EQ(t.row(25).substr(78), "XY");
}

TEST_F(ConsoleOps, WriteLineScrollsOnceOnRows24And25) {
  struct Case {
    int row, col;
    std::string text;
    int textRowAfter;  // where the text stands afterwards
  } cases[] = {
      {24, 1, "line", 23},
      {24, 1, std::string(80, 'L'), 23},  // full row: the waiting cursor does not scroll twice
      {25, 1, "last", 25},                // row 25 stays; rows 1-24 scroll
      {10, 5, "mid", 10},
  };
  // The 80 L's leave a wrap pending. WriteLine scrolls once itself and clears that flag; a second
  // scroll would put the text on row 22 instead of 23.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    con.ClearScreen();
    con.SetCursor(c.row, c.col);
    con.WriteLine(c.text);
    EXPECT_EQ(t.row(c.textRowAfter).substr(c.col - 1, c.text.size()), c.text);
    EXPECT_EQ(con.cursorRow(), c.row < 24 ? c.row + 1 : 24);
    EXPECT_EQ(con.cursorCol(), 1);
  }
}

TEST_F(ConsoleOps, ScrolledInRowTakesTheCurrentColour) {
  con.SetColor(7, 4);
  con.SetCursor(24, 1);
  con.WriteLine("");
  // Foreground 7 on background 4 packs to 0x47. The fill covers the whole new row, hence the check
  // at both ends.
  EXPECT_EQ(t.attr(24, 1), 0x47);
  EXPECT_EQ(t.attr(24, 80), 0x47);
}

TEST_F(ConsoleOps, ControlCharactersAreWrittenAsGlyphs) {
  con.SetCursor(3, 1);
  // The explicit length counts the bytes. No code moves the cursor specially, so five glyphs end
  // at column 6 of the same row.
  con.WriteText(std::string("\x01\r\n\b\x1b", 5));
  EXPECT_EQ(row_cells(screen(), 3, 1, 5), std::string("\x01\x07\r\x07\n\x07\b\x07\x1b\x07", 10));
  EXPECT_EQ(con.cursorRow(), 3);
  EXPECT_EQ(con.cursorCol(), 6);
}

TEST_F(ConsoleOps, SetColorKeepsALeftOutColour) {
  con.SetColor(12, 3);
  con.SetColor(std::nullopt, 5);
  EXPECT_EQ(con.fg(), 12);
  EXPECT_EQ(con.bg(), 5);
  con.SetColor(30);
  EXPECT_EQ(con.fg(), 30);
  EXPECT_EQ(con.bg(), 5);
  con.SetCursor(2, 2);
  con.WriteText("b");
  // 30 is 16 + 14: blink gives 0x80, background 5 gives 0x50 and the low bits give 0x0E.
  EXPECT_EQ(t.attr(2, 2), 0xDE);  // blinking yellow on magenta
}

TEST_F(ConsoleOps, ClearScreenFillsRows1To25AndHomesTheCursor) {
  con.SetCursor(25, 80);
  // Leaves a wrap pending at row 25, column 80. Were it to survive the clear, the later "a" would
  // scroll and land on row 24.
  con.WriteText("x");
  con.SetColor(15, 1);
  con.ClearScreen();
  for (int r : {1, 13, 25})
    for (int c : {1, 80}) {
      EXPECT_EQ(t.ch(r, c), ' ');
      EXPECT_EQ(t.attr(r, c), 0x1F);
    }
  EXPECT_EQ(con.cursorRow(), 1);
  EXPECT_EQ(con.cursorCol(), 1);
  con.WriteText("a");  // the wait at column 80 is gone with the clear
  EXPECT_EQ(t.ch(1, 1), 'a');
}

TEST_F(ConsoleOps, CursorAndVisibility) {
  EXPECT_FALSE(screen().cursor_visible);  // hidden until a program shows it
  con.SetCursor(12, 40);
  con.ShowCursor(0);
  EXPECT_EQ(screen().cursor_row, 11);
  EXPECT_EQ(screen().cursor_col, 39);
  EXPECT_FALSE(screen().cursor_visible);
  con.ShowCursor(1);
  EXPECT_TRUE(screen().cursor_visible);
}

TEST_F(ConsoleOps, ReadKeyNeverWaits) {
  int64_t start = t.clock.monotonic_us();
  EXPECT_EQ(con.ReadKey(), "");
  // An unchanged clock shows that the empty result came back without sleeping.
  EXPECT_EQ(t.clock.monotonic_us(), start);
  t.m.keyboard.arrive(pc::key::kDel);
  EXPECT_EQ(con.ReadKey(), pc::key::kDel);
}

TEST_F(ConsoleOps, KeyTrapRunsInsideAConsoleCall) {
  int runs = 0;
  t.m.keyboard.set_trap(pc::key::kF2, [&] { ++runs; });
  t.m.keyboard.trap_on(pc::key::kF2);
  t.m.keyboard.arrive(pc::key::kF2);
  // The key has already arrived, so the operation boundary inside WriteText is where the handler
  // gets its chance to run.
  con.WriteText("x");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace screenlib
