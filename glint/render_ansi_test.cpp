/*
 * Feeds short byte strings to the interpreter and checks the returned row mark, the final cursor
 * and chosen cells of the virtual screen. All traffic goes through the global state: render()
 * loads the text buffer and zeroes the screen, render_ansi() draws, and ch() and at() read the
 * result back. The fixture resets that state before a test starts. render() itself leaves the
 * saved position alone, so two renders in one test show what carries from one file to the next.
 * Two tests bypass render() because they need bytes in the buffer beyond the count.
 */
#include "glint/render_ansi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace glint {
namespace {

// Zeroes the screen because render_ansi() leaves that to its caller, and zeroes the text buffer so
// no bytes of an earlier case remain. The text must fit text_buffer, and its length must fit the
// 16-bit count.
int render(const std::string& text) {
  std::memset(state.virtual_screen, 0, sizeof state.virtual_screen);
  std::memset(state.text_buffer, 0, sizeof state.text_buffer);
  std::memcpy(state.text_buffer, text.data(), text.size());
  state.text_count = static_cast<uint16_t>(text.size());
  return render_ansi();
}

// A cell is two bytes, character then attribute, and 80 cells make a 160-byte row. Row 2, column 4
// has its character at 2 * 160 + 8 = 328 and its attribute at 329.
uint8_t ch(int row, int col) { return state.virtual_screen[row * 160 + col * 2]; }
uint8_t at(int row, int col) { return state.virtual_screen[row * 160 + col * 2 + 1]; }

std::string esc(const std::string& s) { return "\x1b[" + s; }

// Every test starts from the program's start state.
struct GlintRender : ::testing::Test {
  // The reset also clears a saved position left by an earlier test, which render() would let
  // through.
  void SetUp() override { state.reset(); }
};

// Expected bytes of one cell. A pair of zeros means that nothing was ever written there.
struct Cell {
  int row, col;
  uint8_t ch, attr;
};

// One input with its expected outcome. The end position lists the column first, so {2, 0} is
// column 2 of row 0, the reverse of the row-first order in Cell.
struct Case {
  const char* name;
  std::string text;
  // The largest row reached, which may lie below the final cursor: after forty line feeds and a
  // bare H the mark is 40 while the cursor is on row 16.
  int mark;
  Position end;             // cursor after the last byte
  std::vector<Cell> cells;  // cells that must hold these bytes
};

// The cases share one reset, so a case must not depend on the saved position it finds. The one
// that restores with u saves with s first.
TEST_F(GlintRender, Cases) {
  // One short of a full row, so the cursor rests in column 79 without wrapping. ESC[9D then takes
  // it to column 70, and K clears characters from there; column 79 was never written and keeps
  // attribute 0.
  const std::string x79(79, 'x');
  // Forty line feeds put the cursor on row 40, where the 25-row page starts at 40 - 24 = 16. Thus
  // 5H lands on row 16 + 4 = 20. The page follows the current row, not the mark: from row 30, 1;1H
  // goes to row 6, and 10;1H then counts from row 0 and gives row 9.
  const std::string lf40(40, '\n');
  // Attributes are blink 0x80, background in bits 4-6, bold 0x08 and foreground in bits 0-2, with
  // red and blue swapped against the ANSI numbers. So 1;33;44 gives 0x10 + 0x08 + 0x06 = 0x1E, and
  // 5;1;37;41 gives 0x80 + 0x40 + 0x08 + 0x07 = 0xCF.
  const std::vector<Case> cases = {
      {"empty", "", 0, {0, 0}, {}},
      {"two letters", "ab", 0, {2, 0}, {{0, 0, 'a', 7}, {0, 1, 'b', 7}}},
      {"line feed counts the row after it", "ab\n", 1, {0, 1}, {}},
      {"wrap at 80 is immediate", std::string(80, 'x') + "\ny", 2, {1, 2}, {{0, 79, 'x', 7}, {2, 0, 'y', 7}}},
      {"red", esc("31m") + "a", 0, {1, 0}, {{0, 0, 'a', 0x04}}},
      {"bold yellow on blue", esc("1;33;44m") + "a", 0, {1, 0}, {{0, 0, 'a', 0x1E}}},
      {"blink bold white on red", esc("5;1;37;41m") + "a", 0, {1, 0}, {{0, 0, 'a', 0xCF}}},
      {"ESC[m keeps bold",
       esc("0;1m") + "a" + esc("m") + "b",
       0,
       {2, 0},
       {{0, 0, 'a', 0x0F}, {0, 1, 'b', 0x0F}}},
      {"0 resets after the list is read",
       esc("1;5;36;45m") + "a" + esc("0m") + "b",
       0,
       {2, 0},
       {{0, 0, 'a', 0xDB}, {0, 1, 'b', 0x07}}},
      {"empty parameter counts as 0", esc("1;m") + "a", 0, {1, 0}, {{0, 0, 'a', 0x07}}},
      {"unlisted renditions are ignored", esc("34;7;4;38;39;49;22m") + "a", 0, {1, 0}, {{0, 0, 'a', 0x01}}},
      {"right stops at the edge", std::string(50, 'x') + esc("40C"), 0, {79, 0}, {}},
      {"left stops at the edge", "abc" + esc("99D"), 0, {0, 0}, {}},
      {"zero moves nothing", "ab" + esc("0C") + esc("0D") + esc("0A") + esc("0B"), 0, {2, 0}, {}},
      {"default moves by one",
       "\n\nab" + esc("A") + esc("C") + "c" + esc("B") + esc("D") + esc("D") + "d",
       2,
       {3, 2},
       {{1, 3, 'c', 7}, {2, 2, 'd', 7}}},
      {"H without parameters goes to the page base", lf40 + "ab" + esc("H"), 40, {0, 16}, {}},
      {"H with a row only", lf40 + esc("5H"), 40, {0, 20}, {}},
      {"f with row and column", lf40 + esc("5;10f") + "z", 40, {10, 20}, {{20, 9, 'z', 7}}},
      {"the base is taken afresh", std::string(30, '\n') + esc("1;1H") + esc("10;1H"), 30, {0, 9}, {}},
      {"H clamps the column", esc("3;200H") + "q", 3, {0, 3}, {{2, 79, 'q', 7}}},
      {"J homes without erasing",
       "abc" + esc("2J") + "X",
       0,
       {1, 0},
       {{0, 0, 'X', 7}, {0, 1, 'b', 7}, {0, 2, 'c', 7}}},
      {"J ignores the page base", lf40 + esc("J") + "X", 40, {1, 0}, {{0, 0, 'X', 7}}},
      {"K zeroes characters, keeps attributes",
       esc("44m") + x79 + esc("9D") + esc("K"),
       0,
       {70, 0},
       {{0, 69, 'x', 0x17}, {0, 70, 0, 0x17}, {0, 78, 0, 0x17}, {0, 79, 0, 0}}},
      {"s and u", "ab" + esc("s") + "\n\ncd" + esc("u") + "Z", 2, {3, 0}, {{0, 2, 'Z', 7}, {2, 1, 'd', 7}}},
      {"tab and 0x1C are ignored",
       "a\t\x1c"
       "b",
       0,
       {2, 0},
       {{0, 1, 'b', 7}}},
      {"backspace goes back two", "abcde\bX", 0, {4, 0}, {{0, 3, 'X', 7}, {0, 4, 'e', 7}}},
      {"backspace stops at column 0", "a\b\bX", 0, {1, 0}, {{0, 0, 'X', 7}}},
      {"stored control bytes",
       std::string("\x01\x0d\x1a\x7f\xdb", 5),
       0,
       {5, 0},
       {{0, 0, 0x01, 7}, {0, 1, 0x0D, 7}, {0, 2, 0x1A, 7}, {0, 3, 0x7F, 7}, {0, 4, 0xDB, 7}}},
      {"semicolon first is the final byte", esc(";5H"), 0, {2, 0}, {{0, 0, '5', 7}, {0, 1, 'H', 7}}},
      {"question mark is the final byte", esc("?7h"), 0, {2, 0}, {{0, 0, '7', 7}, {0, 1, 'h', 7}}},
      {"second byte is not checked",
       "\x1b\x1b[31m",
       0,
       {3, 0},
       {{0, 0, '3', 7}, {0, 1, '1', 7}, {0, 2, 'm', 7}}},
      {"unknown final does nothing", "a" + esc("5z") + "b", 0, {2, 0}, {{0, 1, 'b', 7}}},
      {"cut off after ESC", "a\x1b", 0, {1, 0}, {}},
      {"cut off after the bracket", "a\x1b[", 0, {1, 0}, {}},
      {"cut off in the digits", "a\x1b[12", 0, {1, 0}, {}},
      {"cut off after a semicolon", "a\x1b[12;", 0, {1, 0}, {}},
      {"the tenth parameter still counts",
       esc("1;1;1;1;1;1;1;1;1;31m") + "a",
       0,
       {1, 0},
       {{0, 0, 'a', 0x0C}}},
      {"extra parameters are dropped", esc("1;1;1;1;1;1;1;1;1;1;31m") + "a", 0, {1, 0}, {{0, 0, 'a', 0x0F}}},
      {"long numbers are capped", esc("1234567B"), 99999, {0, 99999}, {}},
      {"rows above 0 are dropped",
       "a" + esc("A") + "bc" + esc("3B") + "d",
       2,
       {4, 2},
       {{0, 0, 'a', 7}, {0, 1, 0, 0}, {2, 3, 'd', 7}}},
      {"H with row 0 on the first page", "a" + esc("0;5H") + "b", 0, {5, -1}, {{0, 4, 0, 0}}},
      {"rows past 399 are dropped",
       std::string(399, '\n') + std::string(81, 'y'),
       400,
       {1, 400},
       {{399, 79, 'y', 7}, {398, 0, 0, 0}}},
  };
  for (const auto& c : cases) {
    // Puts the case name into failure messages, since all cases fail on the same source lines.
    SCOPED_TRACE(c.name);
    // This call does the drawing, so it has to come before the cursor and cell checks, which read
    // the global state.
    EXPECT_EQ(render(c.text), c.mark);
    EXPECT_EQ(state.cursor.col, c.end.col);
    EXPECT_EQ(state.cursor.row, c.end.row);
    for (const auto& cell : c.cells) {
      EXPECT_EQ(ch(cell.row, cell.col), cell.ch) << "char at " << cell.row << "," << cell.col;
      EXPECT_EQ(at(cell.row, cell.col), cell.attr) << "attr at " << cell.row << "," << cell.col;
    }
  }
}

// Sets the buffers by hand, because render() would copy the x together with a count that includes
// it.
TEST_F(GlintRender, EmptyTextLeavesScreenZero) {
  std::memset(state.virtual_screen, 0, sizeof state.virtual_screen);
  state.text_count = 0;
  state.text_buffer[0] = 'x';  // never read: beyond the count
  EXPECT_EQ(render_ansi(), 0);
  // Stops at the first wrong byte instead of reporting a failure for each one.
  for (int i = 0; i < kVirtualScreenBytes; ++i) ASSERT_EQ(state.virtual_screen[i], 0) << i;
}

// The first render leaves a and b in the buffer with zeros behind them. The c is planted past the
// count, and render_ansi() is called directly, as another render() would wipe it.
TEST_F(GlintRender, BytesBeyondTheCountAreNotInput) {
  render("ab");
  state.text_buffer[2] = 'c';
  state.text_count = 2;
  std::memset(state.virtual_screen, 0, sizeof state.virtual_screen);
  render_ansi();
  EXPECT_EQ(ch(0, 2), 0);
}

// Three line feeds and five spaces save row 3, column 5. The second render does not reset the
// state, so its u jumps there before X is drawn, and cell 0,0 stays zero.
TEST_F(GlintRender, SavedPositionCarriesToTheNextFile) {
  render("\n\n\n" + std::string(5, ' ') + esc("s"));
  EXPECT_EQ(state.saved_position.row, 3);
  EXPECT_EQ(state.saved_position.col, 5);
  render(esc("u") + "X");
  EXPECT_EQ(ch(3, 5), 'X');
  EXPECT_EQ(ch(0, 0), 0);
}

// A pen carried over from the first text would give b the attribute 0xAC: blink 0x80, green
// background 0x20, bold 0x08 and red 0x04.
TEST_F(GlintRender, ColourStateStartsFreshEachFile) {
  render(esc("1;5;31;42m") + "a");
  render("b");
  EXPECT_EQ(at(0, 0), 0x07);
}

// A small screen as art files draw it: colour runs, moves, save/restore, a far
// positioning and a backspace; every cell of the virtual screen is checked.
TEST_F(GlintRender, SmallScreenCellByCell) {
  // The save is at row 2, column 0. Two rows down and ten columns right put x at row 4, column 10,
  // which makes the mark 4, and u returns for y. At the end 3;5H gives row 2, column 4; the tab is
  // ignored, z moves to column 5, two backspaces of two columns give 1, and w leaves the cursor in
  // column 2.
  const std::string art = esc("0m") + esc("2J") +  //
                          esc("1;34m") + "####" + esc("0;44m") + "  " + esc("1;37m") + "Hi" + esc("0m") +
                          "\n" +                                                      //
                          esc("5C") + esc("31m") + "==" + esc("33;41m") + "oo\n" +    //
                          esc("s") + esc("2B") + esc("10C") + "x" + esc("u") + "y" +  //
                          esc("1;70H") + "END" +                                      //
                          esc("0m") + esc("3;5H") + "\tz\b\bw";
  // Neighbouring cells of one row that share an attribute.
  struct Run {
    int row, col;
    std::string text;
    uint8_t attr;
  };
  const std::vector<Run> runs = {
      {0, 0, "####", 0x09}, {0, 4, "  ", 0x17}, {0, 6, "Hi", 0x1F}, {0, 69, "END", 0x46}, {1, 5, "==", 0x04},
      {1, 7, "oo", 0x46},   {2, 0, "y", 0x46},  {2, 4, "z", 0x07},  {2, 1, "w", 0x07},    {4, 10, "x", 0x46},
  };
  // Starts as all zeros, so a stray write outside the runs fails the comparison as surely as a
  // wrong cell inside them.
  uint8_t expected[kVirtualScreenBytes] = {};
  for (const auto& r : runs) {
    for (size_t i = 0; i < r.text.size(); ++i) {
      expected[r.row * 160 + (r.col + i) * 2] = static_cast<uint8_t>(r.text[i]);
      expected[r.row * 160 + (r.col + i) * 2 + 1] = r.attr;
    }
  }
  EXPECT_EQ(render(art), 4);
  EXPECT_EQ(state.cursor.row, 2);
  EXPECT_EQ(state.cursor.col, 2);
  for (int i = 0; i < kVirtualScreenBytes; ++i) {
    // The message turns the offset back into a cell: byte 173 is row 1, column 6, and being odd it
    // is an attribute.
    ASSERT_EQ(state.virtual_screen[i], expected[i])
        << "row " << i / 160 << " col " << (i % 160) / 2 << (i % 2 ? " attr" : " char");
  }
}

}  // namespace
}  // namespace glint
