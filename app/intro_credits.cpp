// The intro after loading and the closing credits.
#include "app/device_menu.h"
#include "app/group_app.h"

namespace groupapp {

// Plays the opening screen and the closing credits as fixed runs of flashes, shutter moves and
// fading text. PlayIntro cuts upperStrip and lowerStrip out of the freshly drawn background, and
// the shutter redraws them later, so it must run before any shutter call. QuitSequence ends by
// throwing pc::ProgramEnd, so control never comes back to the menu loop.
void GroupApp::PlayIntro() {
  FlashScreen();
  DrawPicture(background, 1, 1);
  upperStrip = con.GetBlock(12, 17, 13, 64);
  lowerStrip = con.GetBlock(14, 17, 15, 64);
  WaitSeconds(4);
  FlashCorners();
  for (int i = 0; i < 20; ++i) AnimationTick();
  ShutterOpen();
  FlashPanel();
  FadeInText(7, 39, "[Q]");
  FadeInText(8, 33, "Proudly presents");
  for (int step = 1; step <= 8; ++step) {
    if (step % 2 == 0) DrawPicture(introUpper[step / 2], 10, 21);
    AnimationTick();
  }
  for (int step = 1; step <= 8; ++step) {
    if (step % 2 == 0) DrawPicture(introLower[step / 2], 14, 22);
    AnimationTick();
  }
  FadeInText(19, 28, "Coding by NIGHT RAIDER [Q]");
  WaitKeyPrompt();
  ShutterClose();
}

void GroupApp::QuitSequence() {
  FlashPanel();
  FlashCorners();
  // Every frame becomes the same picture, so the AnimationTick calls that follow leave the corners
  // still.
  for (int i = 1; i <= 26; ++i) frameTable[i] = closingCorner;
  ShutterClose();
  FlashScreen();
  music::SetMusicLevels(m, music::kGroupappCreditsLevels);
  FadeInText(1, 1, "Coding by :");
  con.SetCursor(1, 1);
  con.SetColor(10, 0);
  con.WriteLine("Coding by: ");
  FadeInText(1, 12, "[NIGHT RAIDER]");
  FadeInText(2, 1, "Sound by RVTN ('SILVER TONES') [Isle of duST]");
  FadeInText(3, 23, "Playtime: (3:10.23 min)");
  music::MusicStop(m);
  throw pc::ProgramEnd{0};
}

}  // namespace groupapp
