/*
 * Checks Console's attribute arithmetic and its rectangle, print and retrace helpers against
 * hand-worked values. The first two tests call static functions alone; the others get a fresh
 * machine and console from Fixture, act through Console, and read the result from screen memory or
 * the machine's clock. Screen positions are 1-based, while saved strings hold two bytes a cell,
 * character then attribute, so row r starts at byte (r - 1) * 160.
 */
#include <gtest/gtest.h>

#include "screenlib/test_screen.h"

namespace screenlib {
namespace {

using testing::cells;
using testing::fill_pattern;
using testing::Fixture;
using testing::row_cells;

TEST(Attributes, MakeAttrAndSplitAttr) {
  // Foreground 30 is 16 + 14: the 16 becomes bit 7 and the 14 the low four bits, so on background
  // 1 the result is 0x80 + 0x10 + 0x0E = 0x9E. A background of 8 or more needs bit 7 too, which is
  // why the inverse below stops at background 7.
  struct Case {
    int fg, bg, attr;
  } cases[] = {{9, 1, 0x19}, {14, 4, 0x4E}, {30, 1, 0x9E}, {7, 12, 0xC7}, {0, 0, 0x00}, {31, 7, 0xFF}};
  for (const auto& c : cases) EXPECT_EQ(Console::MakeAttr(c.fg, c.bg), c.attr) << c.fg << "," << c.bg;
  int fg = -1, bg = -1;
  Console::SplitAttr(0x9E, fg, bg);
  EXPECT_EQ(fg, 30);
  EXPECT_EQ(bg, 1);
  Console::SplitAttr(0x4E, fg, bg);
  EXPECT_EQ(fg, 14);
  EXPECT_EQ(bg, 4);
  // Inverse for every colour pair with a background 0-7.
  for (int f = 0; f < 32; ++f)
    for (int b = 0; b < 8; ++b) {
      Console::SplitAttr(Console::MakeAttr(f, b), fg, bg);
      ASSERT_EQ(fg, f);
      ASSERT_EQ(bg, b);
    }
  // Only the low byte of an integer counts.
  EXPECT_EQ(Console::MakeAttr(0x109, 0x101), 0x19);
}

TEST(Attributes, RectBytes) {
  EXPECT_EQ(Console::RectBytes(1, 1, 25, 80), 4000);
  EXPECT_EQ(Console::RectBytes(5, 10, 5, 10), 2);
  // Two rows of 48 columns at two bytes a cell: 2 * 48 * 2 = 192.
  EXPECT_EQ(Console::RectBytes(12, 17, 13, 64), 192);
}

class Helpers : public ::testing::Test, public Fixture {};

TEST_F(Helpers, RetraceDelayWaitsTwentyFiveScanLinesARound) {
  // One unit is 25 scan lines of 32 microseconds, 800 together. The count is taken as an unsigned
  // 16-bit number, so -1 waits 65535 units.
  struct Case {
    int n;
    int64_t us;
  } cases[] = {{0, 0}, {1, 800}, {2, 1600}, {20, 16000}, {-1, 65535LL * 800}};
  for (const auto& c : cases) {
    int64_t start = t.clock.monotonic_us();
    con.RetraceDelay(c.n);
    EXPECT_EQ(t.clock.monotonic_us() - start, c.us) << c.n;
  }
}

TEST_F(Helpers, RecolorRectChangesOnlyAttributes) {
  fill_pattern(screen());
  std::string before = cells(screen());
  con.RecolorRect(3, 5, 4, 7, 0x4F);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      size_t o = ((r - 1) * 80 + c - 1) * 2;
      bool in = r >= 3 && r <= 4 && c >= 5 && c <= 7;
      ASSERT_EQ(t.ch(r, c), static_cast<uint8_t>(before[o]));
      ASSERT_EQ(t.attr(r, c), in ? 0x4F : static_cast<uint8_t>(before[o + 1])) << r << "," << c;
    }
}

TEST_F(Helpers, GetRectAndPutRectRoundTripAndPassOverOffScreenRows) {
  fill_pattern(screen());
  // Three rows of four cells make 24 bytes, eight a row, so the part read from screen row 4 starts
  // at byte 16.
  std::string buf(Console::RectBytes(2, 3, 4, 6), ' ');
  con.GetRect(buf, 2, 3, 4, 6);
  EXPECT_EQ(buf.substr(0, 8), row_cells(screen(), 2, 3, 6));
  EXPECT_EQ(buf.substr(16), row_cells(screen(), 4, 3, 6));

  // Top row at -1: the first two rows of the buffer are passed over.
  con.PutRect(buf, -1, 70, 1, 73);
  EXPECT_EQ(row_cells(screen(), 1, 70, 73), row_cells(screen(), 4, 3, 6));
  // Bottom rows below the screen are not drawn.
  con.PutRect(buf, 24, 1, 26, 4);
  EXPECT_EQ(row_cells(screen(), 24, 1, 4), row_cells(screen(), 2, 3, 6));
  EXPECT_EQ(row_cells(screen(), 25, 1, 4), row_cells(screen(), 3, 3, 6));
}

TEST_F(Helpers, RectCopiesNeverPassTheirString) {
  fill_pattern(screen());
  std::string before = cells(screen());
  std::string small(6, 'x');  // three cells for a rectangle of eight
  con.GetRect(small, 1, 1, 2, 4);
  EXPECT_EQ(small.size(), 6u);
  EXPECT_EQ(small, row_cells(screen(), 1, 1, 3));
  con.PutRect("AaBb", 10, 1, 11, 4);
  // Byte 9 * 160 + 4 is row 10, column 3, the first cell past the end of the string, which must
  // keep its old contents.
  EXPECT_EQ(row_cells(screen(), 10, 1, 3), "AaBb" + before.substr(9 * 160 + 4, 2));
  EXPECT_EQ(row_cells(screen(), 11, 1, 4), before.substr(10 * 160, 8));
}

TEST_F(Helpers, PrintAtContinuesOnTheNextRowAndStopsAtTheScreenEnd) {
  screen().clear(0x00);
  const std::string offScreen(reinterpret_cast<const char*>(screen().data()) + 4000,
                              pc::VideoMemory::kBytes - 4000);
  con.PrintAt("ABC", 3, 79, 0x1E);
  // The literal is split because a hex escape swallows the hex digits after it: in one piece, the
  // B would join \x1e.
  EXPECT_EQ(row_cells(screen(), 3, 79, 80),
            "A\x1e"
            "B\x1e");
  EXPECT_EQ(row_cells(screen(), 4, 1, 1), "C\x1e");
  con.PrintAt("", 5, 5, 0x1E);
  EXPECT_EQ(t.attr(5, 5), 0x00);
  con.PrintAt("XYZ", 25, 79, 0x70);
  // X and Y take columns 79 and 80; Z would fall on row 26 and is dropped.
  EXPECT_EQ(row_cells(screen(), 25, 79, 80), "X\x70Y\x70");
  con.PrintAt("QRS", 0, 79, 0x70);  // starts above the screen: only S lands, on row 1
  EXPECT_EQ(row_cells(screen(), 1, 1, 1), "S\x70");
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(screen().data()) + 4000, pc::VideoMemory::kBytes - 4000),
      offScreen);
}

TEST_F(Helpers, SnowCheckMakesEveryCellWaitForARetrace) {
  std::string buf(Console::RectBytes(1, 1, 2, 5), ' ');
  auto elapsed = [&](auto f) {
    int64_t start = t.clock.monotonic_us();
    f();
    return t.clock.monotonic_us() - start;
  };
  EXPECT_EQ(elapsed([&] { con.PutRect(buf, 1, 1, 2, 5); }), 0);
  con.SetSnowCheck(1);
  EXPECT_EQ(con.snowCheck(), 1);
  // Ten cells at 32 microseconds each.
  EXPECT_EQ(elapsed([&] { con.PutRect(buf, 1, 1, 2, 5); }), 10 * 32);
  EXPECT_EQ(elapsed([&] { con.PrintAt("abc", 1, 1, 7); }), 3 * 32);
  // The blank is skipped, so just the two letters wait.
  EXPECT_EQ(elapsed([&] { con.PrintAtOver("a c", 1, 1, 7); }), 2 * 32);
  EXPECT_EQ(elapsed([&] { con.ScrollLeft(1, 1, 2, 5, 1, 7); }), 0);  // the scrolls never wait
  con.SetSnowCheck(0);
  EXPECT_EQ(elapsed([&] { con.RecolorRect(1, 1, 2, 5, 7); }), 0);
}

}  // namespace
}  // namespace screenlib
