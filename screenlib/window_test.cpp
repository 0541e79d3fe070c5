/*
 * Checks how DrawWindow animates, frames, titles, shadows and clips a window. The animation tests
 * use Recorder, whose presenter stores the screens shown during the pauses; frame_interior turns
 * each stored image back into a rectangle, so the growth can be compared step by step. The other
 * tests draw with delay 0 and look at the finished screen. DrawWindow takes the interior
 * rectangle, and the frame lies one cell outside it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "screenlib/test_screen.h"

namespace screenlib {
namespace {

using testing::cells;

// Keeps every distinct frame the machine shows; the window animation shows one per pause.
class RecordingPresenter : public pc::ScriptedPresenter {
 public:
  using ScriptedPresenter::ScriptedPresenter;
  // Compares with the last stored frame alone, so repeats in a row are dropped while a picture
  // that returns later is stored again.
  void show(const pc::VideoMemory& v, int64_t now) override {
    ScriptedPresenter::show(v, now);
    std::string c = cells(v);
    if (frames_seen.empty() || frames_seen.back() != c) frames_seen.push_back(c);
  }
  std::vector<std::string> frames_seen;
};

// The order of the members matters: they are built from top to bottom, and the presenter, machine
// and console each take a reference to members above them.
struct Recorder {
  pc::FakeClock clock;
  RecordingPresenter presenter{clock};
  pc::Machine m{clock, presenter};
  Console con{m};
};

struct Rect {
  int top, left, bottom, right;
  bool operator==(const Rect&) const = default;
};
// Lets a failed comparison print the rectangles as numbers.
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "(" << r.top << "," << r.left << "," << r.bottom << "," << r.right << ")";
}

// The interior of the single-line frame in a screen image: from its top-left and
// bottom-right corners.
Rect frame_interior(const std::string& screen) {
  Rect r{0, 0, 0, 0};
  // 2000 cells are the 25 rows of 80. An image without a single-line frame leaves top at 0, which
  // the callers use to skip it.
  for (int i = 0; i < 2000; ++i) {
    uint8_t c = static_cast<uint8_t>(screen[i * 2]);
    // The index counts from 0, so one is added for 1-based positions and one more to step inside
    // the frame. A corner at row 6, column 26 has index 5 * 80 + 25 = 425, giving top 7 and left
    // 27.
    if (c == 0xDA && r.top == 0) r.top = i / 80 + 2, r.left = i % 80 + 2;
    // Here the two steps cancel out: the corner's 0-based row and column equal the 1-based row and
    // column of the last interior cell.
    if (c == 0xD9) r.bottom = i / 80, r.right = i % 80;
  }
  return r;
}

const std::string kTitle = "CHOOSE YOUR OUTPUT DEVICE";

TEST(Window, DeviceMenuGrowsInThreeStepsWithTheTitleInItsColours) {
  Recorder rec;
  int64_t start = rec.clock.monotonic_us();
  rec.con.DrawWindow(7, 27, 11, 53, 1, Console::MakeAttr(9, 1), 20, 0, 12, kTitle);
  std::vector<Rect> seen;
  for (const auto& f : rec.presenter.frames_seen)
    if (frame_interior(f).top != 0) seen.push_back(frame_interior(f));
  // The window's centre is row 9, column 40. The first frame reaches 1 row and 5 columns to each
  // side, the second 2 and 10, and the third would reach 15 columns but is held at the full width,
  // 27-53.
  EXPECT_EQ(seen, (std::vector<Rect>{{8, 35, 10, 45}, {7, 30, 11, 50}, {7, 27, 11, 53}}));
  // Three frames, each followed by a pause of 20 units of 800 microseconds: 48000 in all.
  EXPECT_EQ(rec.clock.monotonic_us() - start, 3 * 20 * 800);

  const auto& v = rec.m.screen;
  // Unlike the drawing calls, VideoMemory counts rows and columns from 0, so row 5 here is screen
  // row 6, the top of the frame. The title's 25 characters and two brackets exactly fill the 27
  // columns.
  EXPECT_EQ(v.row_text(5).substr(25, 29), "\xDA[" + kTitle + "]\xBF");
  EXPECT_EQ(v.attr(5, 26), 0x19);  // "[" keeps the frame colour
  for (int c = 27; c <= 51; ++c) EXPECT_EQ(v.attr(5, c), 0x1C) << c;
  EXPECT_EQ(v.attr(5, 52), 0x19);
  EXPECT_EQ(v.row_text(8).substr(25, 29), "\xB3" + std::string(27, ' ') + "\xB3");
  EXPECT_EQ(v.row_text(11).substr(25, 29), "\xC0" + std::string(27, '\xC4') + "\xD9");
  EXPECT_EQ(v.row_text(4).substr(25, 29), std::string(29, ' '));
  EXPECT_EQ(v.row_text(12).substr(25, 29), std::string(29, ' '));
}

TEST(Window, TallWindowMovesFourRowsAndOneColumnPerStep) {
  Recorder rec;
  rec.con.DrawWindow(3, 20, 13, 22, 1, 0x07, 1, 0, 7, "");
  std::vector<Rect> seen;
  for (const auto& f : rec.presenter.frames_seen)
    if (frame_interior(f).top != 0) seen.push_back(frame_interior(f));
  // Centre row 8 gives 8 - 4 = 4 to 8 + 4 = 12 at first; the next step would pass the window's
  // edges and is held at 3-13.
  EXPECT_EQ(seen, (std::vector<Rect>{{4, 20, 12, 22}, {3, 20, 13, 22}}));
}

TEST(Window, EvenSizesStartInvertedAndTheFullFrameComesOnce) {
  Recorder rec;
  rec.con.DrawWindow(5, 10, 8, 19, 1, 0x07, 1, 0, 7, "");  // W 10, H 4: column step 3
  std::vector<Rect> seen;
  for (const auto& f : rec.presenter.frames_seen)
    if (frame_interior(f).top != 0) seen.push_back(frame_interior(f));
  // With even sizes no single cell is the centre, so the first frame covers the middle rows 6-7,
  // and columns 12-17 are the middle pair 14-15 widened by two each way.
  EXPECT_EQ(seen, (std::vector<Rect>{{6, 12, 7, 17}, {5, 10, 8, 19}}));
}

TEST(Window, ZeroDelayDrawsOnceAndNegativeDelayAnimatesWithoutPausing) {
  Recorder once, fast, slow;
  once.con.DrawWindow(7, 27, 11, 53, 1, 0x19, 0, 0, 12, kTitle);
  fast.con.DrawWindow(7, 27, 11, 53, 1, 0x19, -5, 0, 12, kTitle);
  slow.con.DrawWindow(7, 27, 11, 53, 1, 0x19, 5, 0, 12, kTitle);
  EXPECT_EQ(once.clock.monotonic_us(), 0);
  EXPECT_EQ(fast.clock.monotonic_us(), 0);
  EXPECT_EQ(slow.clock.monotonic_us(), 3 * 5 * 800);
  // The delay may change the path but not the outcome: the finished screens must agree byte for
  // byte.
  EXPECT_EQ(cells(once.m.screen), cells(slow.m.screen));
  EXPECT_EQ(cells(fast.m.screen), cells(slow.m.screen));
}

TEST(Window, FrameStylesAndTitles) {
  // A title gets the width less two for its brackets: at width 6 "ABCDEFGH" is cut to "ABCD", at
  // width 2 only the brackets remain, and at width 1 there is no title. Styles outside 1-5 draw a
  // blank frame but still show the title.
  struct Case {
    int style;
    int width;  // interior width; interior height is 1
    std::string title;
    std::string top, middle, bottom;
  } cases[] = {
      {1, 3, "", "\xDA\xC4\xC4\xC4\xBF", "\xB3   \xB3", "\xC0\xC4\xC4\xC4\xD9"},
      {2, 3, "", "\xC9\xCD\xCD\xCD\xBB", "\xBA   \xBA", "\xC8\xCD\xCD\xCD\xBC"},
      {3, 3, "", "\xD6\xC4\xC4\xC4\xB7", "\xBA   \xBA", "\xD3\xC4\xC4\xC4\xBD"},
      {4, 3, "", "\xD5\xCD\xCD\xCD\xB8", "\xB3   \xB3", "\xD4\xCD\xCD\xCD\xBE"},
      {5, 3, "", "\xDC\xDC\xDC\xDC\xDC", "\xDD   \xDE", "\xDF\xDF\xDF\xDF\xDF"},
      {0, 3, "", "     ", "     ", "     "},
      {6, 4, "HELP", " [HE] ", "      ", "      "},
      {-1, 3, "AB", " [A] ", "     ", "     "},
      {1, 6, "ABCDEFGH", "\xDA[ABCD]\xBF", "\xB3      \xB3", "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9"},
      {1, 6, "AB", "\xDA[AB]\xC4\xC4\xBF", "\xB3      \xB3", "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9"},
      {2, 2, "TITLE", "\xC9[]\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"},
      {1, 1, "TITLE", "\xDA\xC4\xBF", "\xB3 \xB3", "\xC0\xC4\xD9"},  // too short for a title
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style << " width " << c.width << " " << c.title);
    pc::TestMachine t;
    Console con(t.m);
    t.m.screen.clear(0x00);
    con.DrawWindow(10, 10, 10, 9 + c.width, c.style, 0x1F, 0, 0, 14, c.title);
    // The frame is width + 2 cells wide; the extra cell shows that nothing was drawn to its right.
    EXPECT_EQ(t.row(9).substr(8, c.width + 3), c.top + " ");
    EXPECT_EQ(t.row(10).substr(8, c.width + 3), c.middle + " ");
    EXPECT_EQ(t.row(11).substr(8, c.width + 3), c.bottom + " ");
    for (int col = 9; col <= 10 + c.width; ++col) {
      // The corner is at column 9 and the bracket at 10, so title text starts at 11. It takes the
      // title's foreground 14 on the frame's background 1, 0x1E; the brackets keep 0x1F.
      bool titleText = !c.title.empty() && c.width >= 3 && col >= 11 &&
                       col < 11 + std::min<int>(c.title.size(), c.width - 2);
      EXPECT_EQ(t.attr(9, col), titleText ? 0x1E : 0x1F) << "column " << col;
      EXPECT_EQ(t.attr(11, col), 0x1F);
    }
    EXPECT_EQ(t.attr(9, 11 + c.width), 0x00);
  }
}

TEST(Window, Shadows) {
  // Interior rows 5-6, columns 10-13: frame rows 4-7, columns 9-14.
  struct Case {
    // A positive value is itself the attribute of a shaded shadow on the left. Negative values
    // keep the characters: -1 and -2 fall to the left with attributes 0x00 and 0x08, -3 and -9 to
    // the right with 0x08.
    int shadow;
    // The shadow is the frame moved one row down and two columns sideways. To the left, columns
    // 9-14 become 7-12: the side strip shows at columns 7-8 and the base on row 8.
    Rect side, base;  // the shadow's two rectangles
    bool shade;       // characters become the light shade
    uint8_t attr;
  } cases[] = {
      {0x08, {5, 7, 7, 8}, {8, 7, 8, 12}, true, 0x08},   {0x70, {5, 7, 7, 8}, {8, 7, 8, 12}, true, 0x70},
      {-1, {5, 7, 7, 8}, {8, 7, 8, 12}, false, 0x00},    {-2, {5, 7, 7, 8}, {8, 7, 8, 12}, false, 0x08},
      {-3, {5, 15, 7, 16}, {8, 11, 8, 16}, false, 0x08}, {-9, {5, 15, 7, 16}, {8, 11, 8, 16}, false, 0x08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shadow);
    pc::TestMachine t;
    Console con(t.m);
    // The pattern has no blank cells, so a character lost under the shadow or a stray write
    // outside it shows up.
    testing::fill_pattern(t.m.screen);
    const std::string before = cells(t.m.screen);
    con.DrawWindow(5, 10, 6, 13, 1, 0x1F, 0, c.shadow, 14, "");
    auto inside = [](const Rect& r, int row, int col) {
      return row >= r.top && row <= r.bottom && col >= r.left && col <= r.right;
    };
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        bool frame = row >= 4 && row <= 7 && col >= 9 && col <= 14;
        if (frame) continue;
        size_t o = ((row - 1) * 80 + col - 1) * 2;
        bool shadowed = inside(c.side, row, col) || inside(c.base, row, col);
        uint8_t ch = t.ch(row, col), at = t.attr(row, col);
        uint8_t ch0 = before[o], at0 = before[o + 1];
        if (!shadowed) {
          ASSERT_EQ(ch, ch0) << row << "," << col;
          ASSERT_EQ(at, at0) << row << "," << col;
        } else {
          ASSERT_EQ(ch, c.shade ? 0xB0 : ch0) << row << "," << col;
          ASSERT_EQ(at, c.attr) << row << "," << col;
        }
      }
  }
}

TEST(Window, InvertedRectangleIsARuntimeError) {
  pc::TestMachine t;
  Console con(t.m);
  // Bottom is one less than top, the smallest inversion, a height of 0. The next call does the
  // same with the columns, and with delay 0, so the error does not depend on the animation.
  EXPECT_THROW(con.DrawWindow(10, 10, 9, 20, 1, 7, 20, 0, 7, ""), pc::RuntimeError);
  EXPECT_THROW(con.DrawWindow(10, 10, 12, 9, 1, 7, 0, 0, 7, ""), pc::RuntimeError);
}

TEST(Window, OffScreenPartsAreClipped) {
  pc::TestMachine t;
  Console con(t.m);
  t.m.screen.clear(0x00);
  const std::string offScreen(reinterpret_cast<const char*>(t.m.screen.data()) + 4000,
                              pc::VideoMemory::kBytes - 4000);
  // Frame on row 0 and column 81, shadow on rows 26-27: none of it may wrap or spill.
  con.DrawWindow(1, 75, 25, 80, 2, 0x1F, -1, 0x08, 7, "");
  // Index 71 is column 72: two shadow cells, the frame's left side at column 74, then the interior
  // up to column 80.
  EXPECT_EQ(t.row(2).substr(71, 9), "\xB0\xB0\xBA      ");
  // Column 81 of row 2 would be this cell if the write ran on in memory.
  EXPECT_EQ(t.ch(3, 1), ' ');
  EXPECT_EQ(t.attr(3, 1), 0x00);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(t.m.screen.data()) + 4000, pc::VideoMemory::kBytes - 4000),
      offScreen);
}

}  // namespace
}  // namespace screenlib
