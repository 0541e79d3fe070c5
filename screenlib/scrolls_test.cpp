#include <gtest/gtest.h>

#include "test_screen.h"

namespace screenlib {
namespace {

using testing::cells;
using testing::fill_pattern;
using testing::Fixture;
using testing::row_cells;

class Scrolls : public ::testing::Test, public Fixture {
 protected:
  void SetUp() override {
    fill_pattern(screen());
    before = cells(screen());
  }
  // A cell of the screen as it was before the scroll.
  std::string old(int r, int c) const { return before.substr(((r - 1) * 80 + c - 1) * 2, 2); }
  std::string now(int r, int c) { return row_cells(screen(), r, c, c); }
  static std::string blank(int attr) { return std::string{' ', static_cast<char>(attr)}; }
  std::string before;
};

// Window rows 5-14, columns 10-20 throughout; `from(r, c)` names the old cell that lands at
// (r, c), or (0, 0) for a blank.
struct Move {
  const char* name;
  std::function<void(Console&)> scroll;
  std::function<std::pair<int, int>(int, int)> from;
};

TEST_F(Scrolls, WindowScrolls) {
  const Move moves[] = {
      {"up 2", [](Console& c) { c.ScrollUp(5, 10, 14, 20, 2, 0x1F); },
       [](int r, int col) { return r + 2 <= 14 ? std::pair{r + 2, col} : std::pair{0, 0}; }},
      {"up 30 blanks", [](Console& c) { c.ScrollUp(5, 10, 14, 20, 30, 0x1F); }, [](int, int) { return std::pair{0, 0}; }},
      {"up 0 blanks", [](Console& c) { c.ScrollUp(5, 10, 14, 20, 0, 0x1F); }, [](int, int) { return std::pair{0, 0}; }},
      {"down 3", [](Console& c) { c.ScrollDown(5, 10, 14, 20, 3, 0x1F); },
       [](int r, int col) { return r - 3 >= 5 ? std::pair{r - 3, col} : std::pair{0, 0}; }},
      {"down 10 blanks", [](Console& c) { c.ScrollDown(5, 10, 14, 20, 10, 0x1F); },
       [](int, int) { return std::pair{0, 0}; }},
      {"left 0 blanks", [](Console& c) { c.ScrollLeft(5, 10, 14, 20, 0, 0x1F); }, [](int, int) { return std::pair{0, 0}; }},
      {"left 4", [](Console& c) { c.ScrollLeft(5, 10, 14, 20, 4, 0x1F); },
       [](int r, int col) { return col + 4 <= 20 ? std::pair{r, col + 4} : std::pair{0, 0}; }},
      {"left 12 blanks", [](Console& c) { c.ScrollLeft(5, 10, 14, 20, 12, 0x1F); },
       [](int, int) { return std::pair{0, 0}; }},
      {"right 4", [](Console& c) { c.ScrollRight(5, 10, 14, 20, 4, 0x1F); },
       [](int r, int col) { return col - 4 >= 10 ? std::pair{r, col - 4} : std::pair{0, 0}; }},
      {"right 0 blanks", [](Console& c) { c.ScrollRight(5, 10, 14, 20, 0, 0x1F); },
       [](int, int) { return std::pair{0, 0}; }},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.name);
    fill_pattern(screen());
    m.scroll(con);
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) {
        bool in = r >= 5 && r <= 14 && c >= 10 && c <= 20;
        if (!in) {
          ASSERT_EQ(now(r, c), old(r, c)) << r << "," << c;
          continue;
        }
        auto [fr, fc] = m.from(r, c);
        ASSERT_EQ(now(r, c), fr ? old(fr, fc) : blank(0x1F)) << r << "," << c;
      }
  }
}

TEST_F(Scrolls, PrintAtOverLeavesBlankCellsAlone) {
  con.PrintAtOver("X Y", 1, 1, 0x4E);
  EXPECT_EQ(now(1, 1), "X\x4e");
  EXPECT_EQ(now(1, 2), old(1, 2));
  EXPECT_EQ(now(1, 3), "Y\x4e");
  EXPECT_EQ(now(1, 4), old(1, 4));
  con.PrintAtOver("ab", 2, 80, 0x07);  // continues on the next row, like PrintAt
  EXPECT_EQ(now(2, 80), "a\x07");
  EXPECT_EQ(now(3, 1), "b\x07");
}

}  // namespace
}  // namespace screenlib
