// Flashes, the shutter, the fading titles and the pulsing key prompt.
#include "app/group_app.h"

namespace groupapp {

namespace {
// Draws the timed text-mode effects shared by the intro, the menu and the credits. The flashes
// paint solid blocks through one colour ramp that starts and ends at 0, so the area is left black.
// The shutter moves the two strips cut from the background, which must already be filled. Steps
// paced by AnimationTick keep the corner animations moving, while those using WaitSeconds only
// pause.
constexpr int kFlashColors[9] = {0, 8, 3, 11, 15, 11, 3, 8, 0};
constexpr char kFullBlock = '\xDB';
const std::string kArrowUp(1, '\x18');
const std::string kArrowDown(1, '\x19');
const std::string kKeyPrompt = "[Slam any KEY to continue]";
}  // namespace

void GroupApp::FlashScreen() {
  const std::string blocks(80, kFullBlock);
  for (int color : kFlashColors) {
    WaitSeconds(0.01f);
    con.SetColor(color);
    // WriteText, not WriteLine: row 25 must not scroll the screen.
    for (int row = 1; row <= 25; ++row) {
      con.SetCursor(row, 1);
      con.WriteText(blocks);
    }
  }
  con.SetColor(7, 0);
}

void GroupApp::FlashPanel() {
  const std::string blocks(46, kFullBlock);
  for (int color : kFlashColors) {
    AnimationTick();
    con.SetColor(color);
    for (int row = 6; row <= 20; ++row) {
      con.SetCursor(row, 18);
      con.WriteLine(blocks);
    }
  }
  con.SetColor(7, 0);
}

void GroupApp::FlashCorners() {
  const std::string blocks(12, kFullBlock);
  for (int color : kFlashColors) {
    WaitSeconds(0.05f);
    con.SetColor(color);
    // Rows 2 to 12 and 14 to 24 are filled, in columns 2 to 13 and 68 to 79; row 13 stays
    // untouched.
    for (int r = 2; r <= 12; ++r) {
      con.SetCursor(r, 2);
      con.WriteLine(blocks);
      con.SetCursor(r, 68);
      con.WriteLine(blocks);
      con.SetCursor(r + 12, 2);
      con.WriteText(blocks);
      con.SetCursor(r + 12, 68);
      con.WriteText(blocks);
    }
  }
  con.SetColor(7, 0);
}

// The four arrows beside the shutter: one character for row 13, one for row 14.
void GroupApp::ShutterArrows(int row13, int row14) {
  const std::string a13(1, static_cast<char>(row13));
  const std::string a14(1, static_cast<char>(row14));
  con.SetCursor(13, 16);
  con.WriteLine(a13);
  con.SetCursor(13, 65);
  con.WriteLine(a13);
  con.SetCursor(14, 16);
  con.WriteLine(a14);
  con.SetCursor(14, 65);
  con.WriteLine(a14);
}

void GroupApp::ShutterOpen() {
  con.SetColor(20, 7);
  ShutterArrows(kArrowUp[0], kArrowDown[0]);
  int top = 12;
  con.SetColor(8, 0);
  const std::string blanks(46, ' ');
  // Each strip is two rows high, so a one-row move leaves one old row to blank. At bottom = 14,
  // top is 11: the strips cover rows 11-12 and 14-15, and both blanks fall on row 13. The last
  // step leaves them at rows 4 and 21.
  for (int bottom = 14; bottom <= 21; ++bottom) {
    top = top - 1;
    AnimationTick();
    DrawPicture(upperStrip, top, 17);
    DrawPicture(lowerStrip, bottom, 17);
    con.SetCursor(top + 2, 18);
    con.WriteLine(blanks);
    con.SetCursor(bottom - 1, 18);
    con.WriteLine(blanks);
  }
  con.SetColor(8, 7);
  ShutterArrows(kArrowUp[0], kArrowDown[0]);
}

void GroupApp::ShutterClose() {
  con.SetColor(20, 7);
  ShutterArrows(kArrowDown[0], kArrowUp[0]);
  int top = 4;
  const std::string blanks(42, ' ');
  for (int bottom = 20; bottom >= 14; --bottom) {
    top = top + 1;
    AnimationTick();
    DrawPicture(upperStrip, top, 17);
    DrawPicture(lowerStrip, bottom, 17);
    con.SetCursor(top - 1, 20);
    con.WriteLine(blanks);
    con.SetCursor(bottom + 2, 20);
    con.WriteLine(blanks);
  }
  // The loop stops with the upper strip at row 11; this last move joins it to the lower one at row
  // 14, and row 11 is then blanked.
  DrawPicture(upperStrip, 12, 17);
  con.SetCursor(11, 20);
  con.WriteLine(blanks);
  con.SetColor(8, 7);
  ShutterArrows(kArrowDown[0], kArrowUp[0]);
}

void GroupApp::FadeInText(int row, int col, const std::string& text) {
  con.SetColor(8, 0);
  for (int i = 0; i < 3; ++i) {
    con.SetColor(fadeColor);
    // The test for 1 must come before the test for 8, or 8 would turn into 9 in one pass. As it
    // stands, the three passes use 8, 1 and 9.
    if (fadeColor == 1) fadeColor = 9;
    if (fadeColor == 8) fadeColor = 1;
    con.SetCursor(row, col);
    con.WriteLine(text);
    AnimationTick();
    AnimationTick();
    AnimationTick();
  }
  // The next title relies on starting from 8 again.
  fadeColor = 8;
}

void GroupApp::WaitKeyPrompt() {
  static constexpr int kPromptColors[5][2] = {{0, 0}, {7, 7}, {3, 7}, {11, 7}, {15, 7}};
  int level = 1;
  int direction = 1;
  for (;;) {
    if (!con.ReadKey().empty()) return;
    AnimationTick();
    AnimationTick();
    AnimationTick();
    // The level swings 1, 2, 3, 4, 3, 2, 1 and never reaches entry 0. At level 1 text and
    // background are both 7, which hides the prompt.
    level = level + direction;
    if (level == 4) direction = -1;
    if (level == 1) direction = 1;
    con.SetColor(kPromptColors[level][0], kPromptColors[level][1]);
    con.SetCursor(22, 28);
    con.WriteLine(kKeyPrompt);
  }
}

}  // namespace groupapp
