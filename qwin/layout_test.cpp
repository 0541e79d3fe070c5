/*
 * Checks the picture's rectangle and scale against sizes worked out by hand, covering exact fits,
 * centring, the 4:3 stretch and shrinking.
 */
#include "qwin/layout.h"

#include <gtest/gtest.h>

namespace qwin {
namespace {

// At 1439 wide, 1439 / 720 gives scale 1, and the odd 719 left over puts x at 359.
TEST(Layout, LargestWholeScaleCentredOrShrunk) {
  struct Case {
    const char* what;
    int ww, wh, pw, ph;
    bool aspect;
    Rect r;
  } cases[] = {
      {"exact", 720, 400, 720, 400, false, {0, 0, 720, 400}},
      {"twice, centred", 1500, 900, 720, 400, false, {30, 50, 1440, 800}},
      {"not quite twice", 1439, 900, 720, 400, false, {359, 250, 720, 400}},
      {"50 lines", 1280, 1024, 720, 800, false, {280, 112, 720, 800}},
      {"4:3", 800, 600, 720, 400, true, {40, 30, 720, 540}},
      {"4:3 twice", 1920, 1080, 720, 400, true, {240, 0, 1440, 1080}},
      {"smaller than the picture", 600, 400, 720, 400, false, {0, 33, 600, 333}},
  };
  for (const auto& c : cases) EXPECT_EQ(fit_picture(c.ww, c.wh, c.pw, c.ph, c.aspect), c.r) << c.what;
  EXPECT_EQ(scale_for(1920, 1032, 720, 400, false), 2);
  // 3840 / 720 gives 5, and 5 * 400 = 2000 still fits in 2112.
  EXPECT_EQ(scale_for(3840, 2112, 720, 400, false), 5);
  EXPECT_EQ(scale_for(1280, 976, 720, 400, false), 1);
}

}  // namespace
}  // namespace qwin
