#include <gtest/gtest.h>

#include "screenlib/test_screen.h"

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

TEST_F(Scrolls, WindowScrolls) {
  // Window rows 5-14, columns 10-20 throughout. Afterwards cell (r, c) of the window holds
  // the old cell (r + dr, c + dc), or a blank when that lies outside the window.
  using Scroll = void (Console::*)(int, int, int, int, int, int);
  constexpr int kAll = 99;
  struct Case {
    const char* name;
    Scroll scroll;
    int count, dr, dc;
  } cases[] = {
      {"up 2", &Console::ScrollUp, 2, 2, 0},
      {"up 30 blanks", &Console::ScrollUp, 30, kAll, 0},
      {"up 10 blanks", &Console::ScrollUp, 10, kAll, 0},
      {"up 0 blanks", &Console::ScrollUp, 0, kAll, 0},
      {"down 3", &Console::ScrollDown, 3, -3, 0},
      {"down 10 blanks", &Console::ScrollDown, 10, kAll, 0},
      {"left 4", &Console::ScrollLeft, 4, 0, 4},
      {"left 0 blanks", &Console::ScrollLeft, 0, 0, kAll},
      {"left 12 blanks", &Console::ScrollLeft, 12, 0, kAll},
      {"right 4", &Console::ScrollRight, 4, 0, -4},
      {"right 0 blanks", &Console::ScrollRight, 0, 0, kAll},
  };
  for (const auto& m : cases) {
    SCOPED_TRACE(m.name);
    fill_pattern(screen());
    (con.*m.scroll)(5, 10, 14, 20, m.count, 0x1F);
    auto inWindow = [](int r, int c) { return r >= 5 && r <= 14 && c >= 10 && c <= 20; };
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) {
        if (!inWindow(r, c)) {
          ASSERT_EQ(now(r, c), old(r, c)) << r << "," << c;
          continue;
        }
        int fr = r + m.dr, fc = c + m.dc;
        ASSERT_EQ(now(r, c), inWindow(fr, fc) ? old(fr, fc) : blank(0x1F)) << r << "," << c;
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
