#pragma once
// groupapp: the group's application program. One object holds the program-wide state of a
// run (pictures, corner animation, menu, form lines); its methods are the program's routines.
#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "screenlib/console.h"

namespace groupapp {

// Fixed names in the current directory.
inline constexpr const char* kConfigFile = "q-app.q";
inline constexpr const char* kModuleFile = "q-app.snd";
inline constexpr int kConfigLines = 40;

class GroupApp {
 public:
  explicit GroupApp(pc::Machine& m);

  // The whole program: start-up order, intro, menu; every run-time error ends in ErrorStop.
  // Ends by throwing pc::ProgramEnd.
  void Run();
  void ErrorStop();

  // --- Clock, delay and the corner animation ---
  float Clock();
  void WaitSeconds(float seconds);
  void AnimationTick();
  void AdvanceCorner(int corner, int row, int col);
  // PutBlock of a configuration picture; a picture whose length does not match its size
  // bytes is a run-time error.
  void DrawPicture(const std::string& picture, int row, int col);

  // --- Configuration file ---
  void ReadConfiguration();

  // --- Main menu ---
  void MainMenu();
  // Menu entry: first item, shutter open, panel flash, menu picture.
  void MenuEntry();
  // The key loop; returns the chosen item (1-5) after Enter and its animation.
  int MenuKeyLoop();
  void MoveHighlight();
  void PrintItem(int index, int color);
  void DownAnimation();
  void UpAnimation();
  void EnterAnimation();

  // --- Screen effects, intro and credits ---
  void FlashScreen();
  void FlashPanel();
  void FlashCorners();
  void ShutterOpen();
  void ShutterClose();
  void FadeInText(int row, int col, const std::string& text);
  void WaitKeyPrompt();
  void PlayIntro();
  void QuitSequence();

  // --- Application forms ---
  void ArtistForm();
  void CoderForm();
  void DistroForm();
  void RequestForm();

  pc::Machine& m;
  screenlib::Console con;

  // Sound.
  int soundDevice = 255;
  int musicStatus = -1;
  int32_t musicMemory = 53000;

  // Menu: index 10-14 is the row of the selected item and 9 + its number.
  int menuIndex = 10;
  int previousIndex = 10;
  std::array<std::string, 6> menuText{};  // entries 1-5
  std::array<int, 6> menuColumn{};

  // Corner animation: frame table entries 1-26, counters and positions of corners 1-4.
  std::array<std::string, 27> frameTable{};
  std::array<int, 5> frameCounter{0, 1, 10, 4, 8};
  static constexpr std::array<int, 5> kCornerRow{0, 3, 3, 15, 15};
  static constexpr std::array<int, 5> kCornerCol{0, 3, 69, 3, 69};

  // Timing state of the running delay.
  float delaySeconds = 0;
  float startTime = 0;
  float elapsedTime = 0;

  // Pictures of the configuration file (lists 1-based).
  std::string closingCorner;
  std::array<std::string, 5> introUpper{}, introLower{};
  std::string menuPicture;
  std::array<std::string, 5> upFrames{}, downFrames{}, enterFrames{};
  std::string background;
  std::string artistPicture, coderPicture, distroPicture, requestPicture;

  // Shutter strips taken from the background, and the fade colour (8 when no fade runs).
  std::string upperStrip, lowerStrip;
  int fadeColor = 8;

  // Form state: the output lines 1-50 and where corner 1 animates while a field waits.
  std::array<std::string, 51> formLines{};
  int formAnimRow = 3;
  int formAnimCol = 3;

 private:
  void AnimateKey(const std::array<std::string, 5>& frames, int row, int col, bool tickEachFrame,
                  bool moveBetween);
  void ShutterArrows(int upperRowChar, int lowerRowChar);
  // One field of a form: position, then ReadFormField; returns the answer.
  std::string Field(int row, int col, int max);
  // A one-character field asked again until Y/y/N/n; true for yes.
  bool YesNo(int row, int col);
  void BeginForm();
  void FinishForm(const char* file, int lines);
};

}  // namespace groupapp
