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

TEST(Screentest, LongKeyListsAreCutBetweenTwoCodes) {
  TestMachine t;
  for (int i = 0; i < 200; ++i) t.m.keyboard.script(i % 2 ? key::ext(134) : "a");
  t.m.keyboard.script(key::kEsc);
  t.m.keyboard.script(key::kEsc);
  EXPECT_EQ(run_flow(t.m, screentest_flow), 0);
  std::string ended = t.row(1);
  const std::string label = "Screen test ended. Last keys: ";
  ASSERT_EQ(ended.substr(0, label.size()), label);
  std::string codes = ended.substr(label.size());
  EXPECT_TRUE(codes.starts_with("97, ") || codes.starts_with("0 134, ")) << ended;
  EXPECT_NE(codes.find("0 134, 27, 27"), std::string::npos) << ended;
}

}  // namespace
}  // namespace pc
