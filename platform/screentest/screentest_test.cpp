#include "screentest/screentest.h"

#include <gtest/gtest.h>

#include "harness.h"

namespace pc {
namespace {

TEST(Screentest, ShowsEveryGlyphAndPrintsKeyCodes) {
  TestMachine t;
  bool checked = false;
  // Look at the screen while the test still waits for keys.
  t.m.keyboard.script(key::kF1);
  t.m.keyboard.script("a");
  t.m.keyboard.script(key::kEsc);
  t.m.keyboard.script("7");  // breaks the Esc pair
  t.m.keyboard.script(key::kEsc);
  t.m.keyboard.set_trap(key::kF2, [&] {
    EXPECT_EQ(t.row(21).substr(0, 14), "Last key: 27  ");
    EXPECT_NE(t.row(22).find("0 59, 97, 27, 55, 27"), std::string::npos) << t.row(22);
    for (int b = 0; b < 256; ++b) ASSERT_EQ(t.ch(3 + b / 16, 4 + 2 * (b % 16)), b);
    EXPECT_EQ(t.attr(3 + 1, 37 + 2 + 4), 0x14);         // blue on red
    EXPECT_EQ(t.attr(3 + 1, 59 + 2 + 4), 0x80 | 0x14);  // the same, blinking
    checked = true;
  });
  t.m.keyboard.trap_on(key::kF2);
  t.m.keyboard.script(key::kF2);
  t.m.keyboard.script(key::kEsc);  // with the Esc before the trap: the pair that quits
  EXPECT_EQ(run_flow(t.m, screentest_flow), 0);
  EXPECT_TRUE(checked);
  EXPECT_NE(t.row(1).find("Last keys: 0 59, 97, 27, 55, 27, 27"), std::string::npos) << t.row(1);
}

}  // namespace
}  // namespace pc
