/*
 * Feeds escape sequences to AnsiConsole on a TestMachine and checks the cells, attributes and
 * cursor they leave. A new AnsiConsole is made for each write, so the cursor, the attribute, the
 * wrap flag and an unfinished sequence have to survive between calls outside it, and the checks
 * rely on that. Rows and columns are 1-based here, as in the sequences, while the screen's own
 * cursor is 0-based.
 */
#include "platform/dos/ansi_console.h"

#include <gtest/gtest.h>

#include "testkit/harness.h"

namespace pc::dos {
namespace {

struct Console : testing::Test {
  TestMachine t;
  void write(std::string_view s) { AnsiConsole(t.m).write(s); }
  int row() const { return t.m.screen.cursor_row + 1; }
  int col() const { return t.m.screen.cursor_col + 1; }
};

TEST_F(Console, Colours) {
  struct Case {
    const char* seq;
    uint8_t start, attr;
  } cases[] = {
      {"\x1b[0m", 0x1E, 0x07},       {"\x1b[m", 0x1E, 0x07},      {"\x1b[1m", 0x07, 0x0F},
      {"\x1b[5m", 0x07, 0x87},       {"\x1b[4m", 0x0F, 0x09},     {"\x1b[7m", 0x07, 0x70},
      {"\x1b[8m", 0x1E, 0x11},       {"\x1b[31m", 0x07, 0x04},    {"\x1b[34;42m", 0x07, 0x21},
      {"\x1b[1;33;44m", 0x07, 0x1E}, {"\x1b[36;45m", 0x8F, 0xDB}, {"\x1b[0;1;37;40;99m", 0x12, 0x0F},
      {"\x1b[32;0m", 0x07, 0x07},
  };
  for (const auto& c : cases) {
    // Set directly, so that no case depends on the one before. For 36;45 on 0x8F, blink and
    // intensity stay, the foreground becomes 3 and the background 5, which gives 0xDB.
    t.m.dos().console.attr = c.start;
    write(c.seq);
    // The + 1 skips the ESC byte, to keep it out of the failure message.
    EXPECT_EQ(t.m.dos().console.attr, c.attr) << c.seq + 1;
  }
  t.m.dos().console.attr = 0x07;
  write("\x1b[1;31mR\x1b[0mg");
  EXPECT_EQ(t.ch(1, 1), 'R');
  EXPECT_EQ(t.attr(1, 1), 0x0C);
  EXPECT_EQ(t.attr(1, 2), 0x07);
}

TEST_F(Console, CursorMovesClampAtTheEdges) {
  struct Case {
    const char* seq;
    int row, col;  // 1-based, from row 10 column 20
  } cases[] = {
      {"\x1b[5;7H", 5, 7},  {"\x1b[H", 1, 1},    {"\x1b[;12f", 1, 12}, {"\x1b[99;99H", 25, 80},
      {"\x1b[0;0H", 1, 1},  {"\x1b[A", 9, 20},   {"\x1b[3B", 13, 20},  {"\x1b[40A", 1, 20},
      {"\x1b[99C", 10, 80}, {"\x1b[5D", 10, 15}, {"\x1b[0D", 10, 19},  {"\r", 10, 1},
      {"\n", 11, 20},       {"\b", 10, 19},      {"\t", 10, 25},       {"\a", 10, 20},
  };
  for (const auto& c : cases) {
    // The tab case goes from column 20 to 25, as the stops are at 1, 9, 17, 25.
    write("\x1b[10;20H");
    write(c.seq);
    EXPECT_EQ(row(), c.row) << testing::PrintToString(c.seq);
    EXPECT_EQ(col(), c.col) << testing::PrintToString(c.seq);
  }
  write("\x1b[1;1H\b");
  EXPECT_EQ(col(), 1);
  write("\x1b[3;4H\x1b[s\x1b[20;30H\x1b[u");
  EXPECT_EQ(row(), 3);
  EXPECT_EQ(col(), 4);
}

TEST_F(Console, TextWrapsScrollsAndErases) {
  write("\x1b[2J");
  EXPECT_EQ(row(), 1);
  write(std::string(80, 'a'));
  EXPECT_EQ(row(), 2);  // the wrap is immediate
  EXPECT_EQ(col(), 1);
  write("\r\nb");
  EXPECT_EQ(t.row(2), std::string(80, ' '));
  EXPECT_EQ(t.ch(3, 1), 'b');

  write("\x1b[1;1H\x1b[K");
  EXPECT_EQ(t.row(1), std::string(80, ' '));
  write("\x1b[3;1Hxyz\x1b[3;2H\x1b[44m\x1b[K");
  EXPECT_EQ(t.row(3).substr(0, 3), "x  ");
  EXPECT_EQ(t.attr(3, 2), 0x17);
  EXPECT_EQ(t.attr(3, 1), 0x07);

  // Scroll: the row that comes in is blank in the current colour without blink.
  write("\x1b[0m\x1b[25;1Hlast\x1b[5;44m\n");
  EXPECT_EQ(t.row(24).substr(0, 4), "last");
  EXPECT_EQ(t.row(25), std::string(80, ' '));
  EXPECT_EQ(t.attr(25, 1), 0x17);
  EXPECT_EQ(row(), 25);

  // ESC without "[" is dropped; control codes show as glyphs; wrap off sticks at column 80.
  write("\x1b[0m\x1b[2J\x1bQ\x01");
  EXPECT_EQ(t.ch(1, 1), 'Q');
  EXPECT_EQ(t.ch(1, 2), 0x01);
  write("\x1b[?7l\x1b[1;79Hxyz\x1b[=7h");
  // The x lands in column 79 and y in 80, then z overwrites y.
  EXPECT_EQ(t.ch(1, 80), 'z');
  EXPECT_EQ(row(), 1);
  EXPECT_TRUE(t.m.dos().console.wrap);

  // A sequence cut between two writes still works.
  write("\x1b[");
  write("3");
  write("2mG");
  // The cursor was still at column 80 of row 1, so the G replaces the z there.
  EXPECT_EQ(t.attr(1, 80), 0x02);

  // A tab with wrap off stops at column 80 as well.
  write("\x1b[?7l\x1b[2;76Hab\tT\x1b[?7h");
  // The a and b fill columns 76 and 77, the tab blanks 78 to 80, and the T replaces the last of
  // those blanks.
  EXPECT_EQ(t.row(2).substr(75), "ab  T");
  EXPECT_EQ(row(), 2);
}

}  // namespace
}  // namespace pc::dos
