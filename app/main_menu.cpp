// Start-up, the main menu with its key animations, and the stop on a run-time error.
#include "app/device_menu.h"
#include "app/group_app.h"
#include "platform/errors.h"

namespace groupapp {

namespace {
constexpr const char* kMenuItems[6] = {
    "",
    "  Apply as a VGA/ANSI artist",
    "     Apply as a CODER/etc",
    "    Apply as a DISTRO SITE",
    "    Request a VGA/ANSI/MOD",
    "             QUIT",
};
}  // namespace

void GroupApp::Run() {
  try {
    musicMemory = music::kGroupappMusic.budget;
    soundDevice = music::ChooseDevice(con);
    if (soundDevice != music::kDeviceNoSound)
      musicStatus = music::StartMusic(con, soundDevice, musicMemory, kModuleFile, music::kGroupappMusic.mode,
                                      music::kGroupappMusic.levels);
    frameCounter = {0, 1, 10, 4, 8};
    fadeColor = 8;
    ReadConfiguration();
    PlayIntro();
    MainMenu();
  } catch (const pc::RuntimeError&) {
    ErrorStop();
  }
}

void GroupApp::ErrorStop() {
  music::MusicStop(m);
  FlashScreen();
  // No message: the black screen is all the visitor sees. The status tells a caller.
  throw pc::ProgramEnd{1};
}

void GroupApp::MainMenu() {
  // Each pass is a fresh entry: after a form the menu starts again on the first item.
  for (;;) {
    MenuEntry();
    switch (MenuKeyLoop()) {
      case 1: ArtistForm(); break;
      case 2: CoderForm(); break;
      case 3: DistroForm(); break;
      case 4: RequestForm(); break;
      default: QuitSequence(); break;
    }
  }
}

void GroupApp::MenuEntry() {
  menuIndex = 10;
  for (int n = 1; n <= 5; ++n) {
    menuText[n] = kMenuItems[n];
    menuColumn[n] = 26;
  }
  ShutterOpen();
  FlashPanel();
  DrawPicture(menuPicture, 7, 25);
}

int GroupApp::MenuKeyLoop() {
  for (;;) {
    std::string key = con.ReadKey();
    AnimationTick();
    if (key.empty()) continue;
    // By the last byte, as the scan-code names say: typed P and H move too.
    if (key.back() == pc::scan::kDown) {
      previousIndex = menuIndex;
      menuIndex = menuIndex + 1;
      DownAnimation();
    }
    if (key == pc::key::kEsc) QuitSequence();
    if (key.back() == pc::scan::kUp) {
      previousIndex = menuIndex;
      menuIndex = menuIndex - 1;
      UpAnimation();
    }
    if (key == pc::key::kEnter) {
      EnterAnimation();
      return menuIndex - 9;
    }
  }
}

void GroupApp::AnimateKey(const std::array<std::string, 5>& frames, int row, int col, bool tickEachFrame,
                          bool moveBetween) {
  for (int i = 1; i <= 4; ++i) {
    DrawPicture(frames[i], row, col);
    if (tickEachFrame) AnimationTick();
  }
  if (moveBetween) MoveHighlight();
  for (int i = 4; i >= 1; --i) {
    DrawPicture(frames[i], row, col);
    if (tickEachFrame) AnimationTick();
  }
}

void GroupApp::DownAnimation() { AnimateKey(downFrames, 16, 50, false, true); }
void GroupApp::UpAnimation() { AnimateKey(upFrames, 16, 25, false, true); }
void GroupApp::EnterAnimation() { AnimateKey(enterFrames, 16, 34, true, false); }

void GroupApp::PrintItem(int index, int color) {
  con.SetColor(color);
  con.SetCursor(index, menuColumn[index - 9]);
  con.WriteLine(menuText[index - 9]);
}

void GroupApp::MoveHighlight() {
  if (menuIndex > 14) {
    menuIndex = 14;
    return;
  }
  if (menuIndex < 10) {
    menuIndex = 10;
    return;
  }
  PrintItem(previousIndex, 14);
  PrintItem(menuIndex, 4);
  PrintItem(previousIndex, 4);
  PrintItem(menuIndex, 14);
  AnimationTick();
  PrintItem(previousIndex, 8);
  PrintItem(menuIndex, 15);
}

}  // namespace groupapp
