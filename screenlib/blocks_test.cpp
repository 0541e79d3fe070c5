/*
 * Captures rectangles with GetBlock, draws them elsewhere with PutBlock and compares raw character
 * and attribute bytes. The cases cover the block layout, clipping at the screen edges, and the
 * rejection of short blocks and inverted rectangles.
 */
#include <gtest/gtest.h>

#include "screenlib/test_screen.h"

namespace screenlib {
namespace {

using testing::cells;
using testing::fill_pattern;
using testing::Fixture;
using testing::row_cells;

class Blocks : public ::testing::Test, public Fixture {};

TEST_F(Blocks, GetBlockAndPutBlockElsewhere) {
  fill_pattern(screen());
  std::string block = con.GetBlock(12, 17, 13, 64);
  // Two rows of 48 cells take 192 bytes, plus the two size bytes; the second row therefore starts
  // at byte 98.
  ASSERT_EQ(block.size(), 194u);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 47);
  EXPECT_EQ(block.substr(2, 96), row_cells(screen(), 12, 17, 64));
  EXPECT_EQ(block.substr(98), row_cells(screen(), 13, 17, 64));

  std::string before = cells(screen());
  con.PutBlock(block, 20, 1);
  EXPECT_EQ(row_cells(screen(), 20, 1, 48), row_cells(screen(), 12, 17, 64));
  EXPECT_EQ(row_cells(screen(), 21, 1, 48), row_cells(screen(), 13, 17, 64));
  // Nothing else changes.
  std::string after = cells(screen());
  // Puts the old bytes back over the 48 drawn cells (96 bytes) of both rows, so the comparison
  // catches a change anywhere else.
  for (int r : {20, 21}) after.replace((r - 1) * 160, 96, before.substr((r - 1) * 160, 96));
  EXPECT_EQ(after, before);
}

TEST_F(Blocks, FullScreenBlockSlidesInFromAboveAndBelow) {
  fill_pattern(screen());
  const std::string picture = con.GetBlock(1, 1, 25, 80);
  const std::string original = cells(screen());
  struct Case {
    int row;
    int firstShown, lastShown;  // screen rows that get block rows
  } cases[] = {{-23, 1, 1}, {1, 1, 25}, {24, 24, 25}, {26, 0, -1}, {-30, 0, -1}};
  // Block row 25 lands on screen row c.row + 24: at -23 that is row 1, the only one shown, and at
  // -30 nothing is visible.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    screen().clear(0x00);
    con.PutBlock(picture, c.row, 1);
    for (int r = 1; r <= 25; ++r) {
      bool shown = r >= c.firstShown && r <= c.lastShown;
      std::string expect = shown ? original.substr((r - c.row) * 160, 160) : std::string(160, '\0');
      // Rows the block misses keep the cleared state, a blank with attribute 0, so the even bytes
      // of the expectation become blanks.
      if (!shown)
        for (size_t i = 0; i < expect.size(); i += 2) expect[i] = ' ';
      EXPECT_EQ(row_cells(screen(), r), expect) << "screen row " << r;
    }
  }
}

TEST_F(Blocks, ColumnsBeyondTheScreenAreClippedNotWrapped) {
  // One row of four cells. From column 79 only a and b fit; c and d must not spill onto row 6.
  std::string block = {0, 3, 'a', 1, 'b', 2, 'c', 3, 'd', 4};
  con.PutBlock(block, 5, 79);
  EXPECT_EQ(row_cells(screen(), 5, 79, 80), std::string("a\x01"
                                                        "b\x02"));
  EXPECT_EQ(t.ch(6, 1), ' ');
  EXPECT_EQ(t.ch(6, 2), ' ');
}

TEST_F(Blocks, ShortBlocksAreRejectedBeforeAnythingIsDrawn) {
  const std::string bad[] = {
      "", std::string(1, '\0'), std::string("\0\0A", 3),  // one cell claimed, half a cell held
      std::string("\x01\x01"
                  "AaBbCc",
                  8),  // four cells claimed, three held
  };
  fill_pattern(screen());
  std::string before = cells(screen());
  for (const auto& b : bad) {
    EXPECT_THROW(con.PutBlock(b, 1, 1), pc::RuntimeError) << b.size();
  }
  EXPECT_EQ(cells(screen()), before);
  // The smallest complete block, one cell in four bytes, shows that the size check accepts an
  // exact fit.
  EXPECT_NO_THROW(con.PutBlock(std::string("\0\0Aa", 4), 1, 1));
  EXPECT_EQ(t.ch(1, 1), 'A');
}

TEST_F(Blocks, GetBlockRejectsAnInvertedRectangle) {
  EXPECT_THROW(con.GetBlock(5, 5, 4, 10), pc::RuntimeError);
  EXPECT_THROW(con.GetBlock(5, 10, 5, 9), pc::RuntimeError);
}

}  // namespace
}  // namespace screenlib
