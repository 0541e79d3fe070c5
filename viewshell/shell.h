#pragma once
// viewshell: the pack's viewer shell. One Shell holds the program-wide state of a run; its
// routines carry the names the rest of the pack knows them by.
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/machine.h"
#include "screenlib/console.h"

namespace viewshell {

struct ListEntry {
  std::string fileName;  // DOS name as the directory search gives it; "" for the quit entry
  std::string title;     // 30 characters
  std::string note;      // 20 characters
  int scrollerFlag = 0;  // ANS only: 1 = show it with the scrolling viewer
};

class Shell {
 public:
  static constexpr int kPageSize = 16;

  explicit Shell(pc::Machine& m);

  // The whole program: start-up, then browse and show until the quit sequence or the
  // error handler ends it (pc::ProgramEnd: 0 after the quit sequence, 1 after an error).
  void Run();

  // --- Spine: start-up, main loop, traps, quit ---
  void Pause(int n);
  void PressKeyPrompt();
  void ShowMainScreen();
  void BrowseLoop();
  void HelpTrap();
  void StopMusicTrap();
  [[noreturn]] void QuitSequence();
  void ReadScreens();
  // A full-screen block slid up from the bottom (rows 24 .. 1) with Pause(pause) per step.
  void SlideUp(const std::string& block, int pause);

  // --- The file list ---
  void BuildList();
  void SaveList();
  std::string ListText() const;  // the list file's bytes for the list as it is
  void ScanDirectory(const std::string& mask);
  void DrawList();
  void ShineStep();
  void DrawStatus();
  void MoveSelection(const std::string& k);
  void EditTitle();
  void ApplyMask();

  // --- Showing an entry ---
  void ShowEntry();
  void ShowGraphic();
  void ShowTyped();
  void ShowScrolled();
  void ShowPicture();
  void PlayModule();
  void AskViewer();
  // Runs a stored viewer's command line; true when it left messages on the screen.
  bool RunViewer(const std::string& command);
  // Gives a viewer left renamed by an interrupted run its own name back.
  void RecoverViewers();

  // The kind of an entry: the last three characters of its file name.
  static std::string Kind(const std::string& fileName);

  pc::Machine& m;
  screenlib::Console con;

  // Names fixed at start-up.
  std::string listFile = "q-diz.q";
  std::string screensFile = "q-view.q";
  std::string pictureViewer = "q-vga.q";
  std::string scrollingViewer = "q-scroll.q";
  std::string maskName = "DEFAULT";

  int soundDevice = 255;
  int moduleMemory = 300000;
  int current = 1;
  std::string key;
  std::string shineText;
  int shineRow = 3;
  int shinePos = 0;
  int shineDir = 1;

  std::string titleScreen, mainScreen, goodbyeScreen, helpScreen;
  std::string musicBox, scrollerBox, editBox, maskBox, choiceBox;

  // list[1 .. entryCount] are in use; index 0 is not. It grows with the directory.
  std::vector<ListEntry> list;
  // The file names that came from the list file in the last build.
  std::unordered_set<std::string> storedNames;
  int entryCount = 1;
  int storedCount = 1;
  int lastPageStart = 1;
  int shownPageStart = 0;
  int filterActive = 0;
  // F1 was taken by its trap; the browse loop shows the help next.
  bool helpPending = false;

 private:
  void ErrorHandler();
  void SetQuitEntry();
  void AddEntry(const ListEntry& e);
  // Appends a file found by a scan unless the list file named it.
  void AddNewFile(const std::string& name);
  void ServeHelp();
  void SetLastPageStart();
  void TrapsOff();
};

// Texts of the list: fixed-width fields and the number form of the screen.
std::string Fixed(const std::string& s, size_t width);    // blank padded or cut
std::string PadDots(const std::string& s, size_t width);  // "∙" padded
std::string NumberText(long n);                           // " 5 ", "-3 "

}  // namespace viewshell
