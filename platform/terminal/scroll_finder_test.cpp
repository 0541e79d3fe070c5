#include "platform/terminal/scroll_finder.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc {
namespace {

// A screen of `rows` rows, each row filled with its own value (0 = a blank row).
std::vector<uint64_t> screen_of(const std::vector<int>& row_ids) {
  std::vector<uint64_t> s;
  for (int id : row_ids)
    for (int c = 0; c < 80; ++c) s.push_back(id == 0 ? 0u : static_cast<uint64_t>(id * 1000 + c));
  return s;
}

std::vector<int> ids(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

std::vector<int> cat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FindScroll, FromATableOfScreens) {
  struct Case {
    const char* what;
    std::vector<int> shown, next;
    std::optional<Scroll> want;
  };
  const Case cases[] = {
      {"nothing changed", ids(1, 25), ids(1, 25), std::nullopt},
      {"one row changed", ids(1, 25), cat(ids(1, 24), {99}), std::nullopt},
      {"whole screen up one", ids(1, 25), cat(ids(2, 25), {99}), Scroll{0, 24, 1}},
      {"whole screen down two", ids(1, 25), cat({98, 99}, ids(1, 23)), Scroll{0, 24, -2}},
      {"window up three, rows around it stay", ids(1, 25),
       cat(cat(ids(1, 2), ids(6, 22)), {97, 98, 99, 23, 24, 25}), Scroll{2, 21, 3}},
      {"window down one at the bottom", ids(1, 25), cat(cat(ids(1, 10), {99}), ids(11, 24)),
       Scroll{10, 24, -1}},
      {"rows changed, none found elsewhere", ids(1, 25), ids(31, 55), std::nullopt},
      // A two-row window: one row comes by the scroll, the other is written either way.
      {"two rows swapped", ids(1, 25), cat({2, 1}, ids(3, 25)), Scroll{0, 1, -1}},
      {"a blank row added to blank rows", cat(ids(1, 5), std::vector<int>(20, 0)),
       cat(cat({0}, ids(1, 5)), std::vector<int>(19, 0)), Scroll{0, 5, -1}},
      {"50 rows, up one", ids(1, 50), cat(ids(2, 50), {99}), Scroll{0, 49, 1}},
  };
  for (const auto& c : cases) {
    auto shown = screen_of(c.shown), next = screen_of(c.next);
    EXPECT_EQ(find_scroll(next, shown, static_cast<int>(c.shown.size())), c.want) << c.what;
  }
}

TEST(FindScroll, PartlyChangedRowsAndUnknownCells) {
  // The rows moved up by one, and one cell of each moved row changed as well (a bar moving
  // with the text): still worth the scroll.
  auto shown = screen_of(ids(1, 25));
  auto next = screen_of(cat(ids(2, 25), {99}));
  for (int r = 0; r < 20; ++r) next[static_cast<size_t>(r) * 80 + 79] = 7;
  EXPECT_EQ(find_scroll(next, shown, 25), (Scroll{0, 24, 1}));
  // Cells the terminal's state is not known for never match.
  std::vector<uint64_t> unknown(shown.size(), ~0ull);
  EXPECT_EQ(find_scroll(next, unknown, 25), std::nullopt);
  // Fewer rows than the cells hold: only those rows count.
  EXPECT_EQ(find_scroll(screen_of(cat(ids(2, 3), {99})), screen_of(ids(1, 3)), 1), std::nullopt);
}

}  // namespace
}  // namespace pc
