#include "platform/terminal/change_memo.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/terminal/lane_hash.h"

namespace pc {
namespace {

std::vector<uint8_t> picture(int n) { return std::vector<uint8_t>(4000, static_cast<uint8_t>(n)); }

int frame_of(ChangeMemo& memo, const std::vector<uint8_t>& cells, uint8_t extra = 0) {
  const uint8_t e[1] = {extra};
  return memo.frame(lane_hash(cells, extra), cells, e);
}

ChangeMemo::State at(int frame, int row = 3) {
  ChangeMemo::State s;
  s.frame = frame;
  s.fg = 7;
  s.bg = 1;
  s.row = row;
  s.col = 10;
  s.cursor_shown = 0;
  return s;
}

TEST(ChangeMemo, AChangeIsFoundOnlyFromTheSameFrameCursorAndColours) {
  ChangeMemo memo;
  int a = frame_of(memo, picture(1)), b = frame_of(memo, picture(2));
  EXPECT_NE(a, b);
  EXPECT_EQ(frame_of(memo, picture(1)), a);
  auto p = picture(2);
  p[3999] ^= 1;  // one byte differs: another frame
  EXPECT_NE(frame_of(memo, p), b);
  EXPECT_NE(frame_of(memo, picture(2), 1), b);  // the same cells, the cursor elsewhere
  // A hash narrows the search only: another picture under the same hash is another frame.
  auto q = picture(9);
  const uint8_t none[1] = {0};
  EXPECT_NE(memo.frame(lane_hash(picture(2), 0), q, none), b);
  // Nor are the same cells under the same hash with another cursor or blink phase.
  const uint8_t blink[1] = {1};
  EXPECT_NE(memo.frame(lane_hash(picture(2), 0), picture(2), blink), b);
  memo.add(at(a), b, "bytes", at(b, 4));
  const ChangeMemo::Change* c = memo.find(at(a), b);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->bytes, "bytes");
  EXPECT_EQ(c->after, at(b, 4));
  EXPECT_EQ(memo.find(at(a, 5), b), nullptr);  // the cursor elsewhere
  ChangeMemo::State other_colour = at(a);
  other_colour.bg = 2;
  EXPECT_EQ(memo.find(other_colour, b), nullptr);
  EXPECT_EQ(memo.find(ChangeMemo::State{}, b), nullptr);  // the terminal shows no kept frame
}

// A frame that gives way takes its changes with it: the number it had goes to another
// picture, which must not inherit them.
TEST(ChangeMemo, AFrameThatGivesWayTakesItsChangesWithIt) {
  ChangeMemo memo;
  int first = frame_of(memo, picture(0));
  int second = frame_of(memo, picture(1));
  memo.add(at(first), second, "first to second", at(second));
  memo.add(at(second), first, "second to first", at(first));
  for (int n = 2; n < ChangeMemo::kFrames; ++n) frame_of(memo, picture(n));
  frame_of(memo, picture(1));  // asked for again: the first is now the least recent
  int newcomer = frame_of(memo, picture(200));
  EXPECT_EQ(newcomer, first);
  EXPECT_EQ(memo.find(at(newcomer), second), nullptr);
  EXPECT_EQ(memo.find(at(second), newcomer), nullptr);
  EXPECT_EQ(frame_of(memo, picture(1)), second);
}

TEST(ChangeMemo, StaysWithinItsBounds) {
  ChangeMemo memo;
  int a = frame_of(memo, picture(1)), b = frame_of(memo, picture(2));
  for (int row = 0; row < 3 * ChangeMemo::kChanges; ++row)
    memo.add(at(a, row), b, std::to_string(row), at(b));
  int kept = 0;
  for (int row = 0; row < 3 * ChangeMemo::kChanges; ++row) kept += memo.find(at(a, row), b) != nullptr;
  EXPECT_EQ(kept, ChangeMemo::kChanges);
  ASSERT_NE(memo.find(at(a, 3 * ChangeMemo::kChanges - 1), b), nullptr);  // the newest stay
  EXPECT_EQ(memo.find(at(a, 0), b), nullptr);
  memo.add(at(b), a, std::string(ChangeMemo::kMaxBytes + 1, 'x'), at(a));  // a new picture's worth
  EXPECT_EQ(memo.find(at(b), a), nullptr);
}

}  // namespace
}  // namespace pc
