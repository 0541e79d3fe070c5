// Showing the chosen entry by its kind: pictures of our own format, ANSI screens through
// TYPE, the scrolling and picture viewers through the command interpreter, and modules.
#include <utility>

#include "app/device_menu.h"
#include "platform/dos/command.h"
#include "platform/dos/files.h"
#include "platform/dos/line_reader.h"
#include "platform/dos/names.h"
#include "screenlib/dir_search.h"
#include "viewshell/shell.h"

namespace viewshell {

namespace {

// True when a file answers to the DOS name `name`.
bool Exists(const std::string& name) {
  auto parsed = pc::dos::parse_name(name);
  return parsed && pc::dos::resolve(*parsed);
}

}  // namespace

void Shell::ShowEntry() {
  const ListEntry& e = list[current];
  std::string kind = Kind(e.fileName);
  if (kind == "GRA") {
    ShowGraphic();
  } else if (kind == "NFO" || kind == "LIT") {
    ShowScrolled();
  } else if (kind == "MOD") {
    PlayModule();
  } else if (kind == "PCX") {
    ShowPicture();
  } else if (kind == "ANS" && e.scrollerFlag == 1) {
    ShowScrolled();
  } else if (kind == "ANS") {
    ShowTyped();
  } else {
    AskViewer();
  }
}

void Shell::ShowGraphic() {
  con.SetColor(1, 0);
  // Only the first line is the picture, and no block is longer than this: the rest of a
  // large file is never read.
  std::string start =
      pc::dos::read_file_start(list[current].fileName, screenlib::Console::kMaxBlockBytes + 1);
  std::string block = pc::dos::LineReader(start).read_line();
  for (int row = 24; row >= 1; --row) {
    con.PutBlock(block, row, 1);
    Pause(100);
  }
  PressKeyPrompt();
}

void Shell::ShowTyped() {
  con.SetColor(7, 0);
  con.ClearScreen();
  pc::dos::RunCommand(m, "type " + list[current].fileName);
  PressKeyPrompt();
}

void Shell::ShowScrolled() {
  music::MusicStop(m);
  con.PutBlock(scrollerBox, 5, 16);
  PressKeyPrompt();
  pc::dos::RunCommand(m, "ren " + scrollingViewer + " #001.exe >NUL");
  bool said = RunViewer("#001 " + list[current].fileName + " >NUL");
  pc::dos::RunCommand(m, "ren #001.exe " + scrollingViewer + " >NUL");
  if (said) PressKeyPrompt();
}

void Shell::ShowPicture() {
  pc::dos::RunCommand(m, "ren " + pictureViewer + ".dat #000.exe >NUL");
  bool said = RunViewer("#000.exe " + list[current].fileName + " 500 >nul");
  pc::dos::RunCommand(m, "ren #000.exe " + pictureViewer + ".dat >NUL");
  if (said) PressKeyPrompt();
}

bool Shell::RunViewer(const std::string& command) {
  // The viewer's complaints are typed onto a clear screen, read before the bar; a viewer that
  // shows its file covers this screen while it runs.
  con.SetColor(7, 0);
  con.ClearScreen();
  return pc::dos::RunCommand(m, command);
}

void Shell::RecoverViewers() {
  // A viewer left under its running name by a power cut gets its own name back.
  const std::pair<const char*, std::string> viewers[] = {{"#000.exe", pictureViewer + ".dat"},
                                                         {"#001.exe", scrollingViewer}};
  for (const auto& [running, name] : viewers) {
    if (Exists(running) && !Exists(name))
      pc::dos::RunCommand(m, "ren " + std::string(running) + " " + name + " >NUL");
  }
}

void Shell::PlayModule() {
  const ListEntry& e = list[current];
  music::StartMusic(con, soundDevice, moduleMemory, e.fileName, music::kViewshellMusic.mode,
                    music::kViewshellMusic.levels);
  if (soundDevice == music::kDeviceNoSound) return;
  con.PutBlock(musicBox, 5, 16);
  con.SetColor(15, 0);
  con.SetCursor(10, 29);
  con.WriteLine(e.fileName);
  con.SetCursor(7, 32);
  con.WriteLine(e.title);
  screenlib::SearchBlock blk(64, ' ');
  int result = 0;
  screenlib::FindFirst(con.machine(), blk, e.fileName, 0, result);
  con.SetCursor(10, 51);
  con.WriteLine(screenlib::FoundDate(blk));
  con.SetCursor(13, 28);
  con.WriteLine(NumberText(screenlib::FoundSize(blk)));
  PressKeyPrompt();
}

void Shell::AskViewer() {
  std::string answer;
  for (;;) {
    con.PutBlock(choiceBox, 5, 16);
    std::string field = "A";
    answer = con.EditField(field, 14, 55, 15, 7);
    con.ShowCursor(0);
    answer = pc::dos::upper_ascii(answer);
    if (answer.empty() || answer == "P" || answer == "A" || answer == "S" || answer == "G" || answer == "M")
      break;
  }
  if (answer == "P") ShowPicture();
  if (answer == "A") ShowTyped();
  if (answer == "S") ShowScrolled();
  if (answer == "G") ShowGraphic();
  if (answer == "M") PlayModule();
}

}  // namespace viewshell
