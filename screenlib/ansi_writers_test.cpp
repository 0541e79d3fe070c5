/*
 * Checks the exact escape sequences built for colours and positions, then sends them through the
 * console driver and reads the resulting characters and attributes back from the screen.
 */
#include <gtest/gtest.h>

#include "screenlib/test_screen.h"

namespace screenlib {
namespace {

using testing::Fixture;

TEST(AnsiText, ColourSequences) {
  // Foreground 31 sets bit 3, giving "1;", and bit 4, giving "5;". ANSI numbers colours
  // differently from the attribute byte, so foreground 1 becomes 34 and 4 becomes 31.
  struct Case {
    int fg, bg;
    std::string text;
  } cases[] = {
      {7, 0, "\x1b[0;37;40m"},     {31, 2, "\x1b[0;1;5;37;42m"}, {28, 2, "\x1b[0;1;5;31;42m"},
      {14, 1, "\x1b[0;1;33;44m"},  {1, 4, "\x1b[0;34;41m"},      {6, 3, "\x1b[0;33;46m"},
      {20, 13, "\x1b[0;5;31;45m"},  // background bit 3 is not expressed
  };
  for (const auto& c : cases) EXPECT_EQ(Console::AnsiColorText(c.fg, c.bg), c.text) << c.fg << "," << c.bg;
}

TEST(AnsiText, LocateSequences) {
  struct Case {
    int row, col;
    std::string text;
  } cases[] = {
      {5, 40, "\x1b[5;40H"},   {7, 12, "\x1b[7;12H"},   {0, 0, "\x1b[0;0H"},
      {99, 10, "\x1b[99;10H"}, {100, 5, "\x1b[100;5H"},
  };
  for (const auto& c : cases) EXPECT_EQ(Console::AnsiLocateText(c.row, c.col), c.text);
}

class AnsiWriters : public ::testing::Test, public Fixture {};

TEST_F(AnsiWriters, SequencesReachTheConsoleDriver) {
  testing::fill_pattern(screen());
  con.AnsiCls();
  EXPECT_EQ(t.row(12), std::string(80, ' '));
  con.AnsiLocate(5, 40);
  con.AnsiColor(14, 1);
  con.AnsiPrint("Hi\xFF!");
  // Column 40 is index 39 in the row string.
  EXPECT_EQ(t.row(5).substr(39, 4), "Hi !");  // 0xFF goes out as a blank
  EXPECT_EQ(t.attr(5, 40), 0x1E);
  EXPECT_EQ(t.attr(5, 43), 0x1E);
  // An empty string must leave the cell after the text blank.
  con.AnsiPrint("");
  EXPECT_EQ(t.ch(5, 44), ' ');
}

}  // namespace
}  // namespace screenlib
