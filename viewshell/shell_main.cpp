// Start-up, the browse loop with its F1/F2 traps, the key prompt, the quit sequence and the
// error handler.
#include "app/device_menu.h"
#include "platform/dos/line_reader.h"
#include "platform/dos/names.h"
#include "platform/errors.h"
#include "viewshell/shell.h"

namespace viewshell {

namespace {
const std::string kPromptBar =
    "\xB0\xB1\xB2\xDB\xB2\xB1\xB0\xB1\xB2\xDB\xB2\xB1\xB0\xB1\xB2\xDB\xB2\xB1\xB0\xB1\xB2\xDB\xB2\xB1"
    "[-= PRESS A KEY TO CONTINUE =-]"
    "\xB2\xB1\xB0\xB1\xB2\xDB\xB2\xB1\xB0\xB1\xB2\xDB\xB2\xB1\xB0\xB1\xB2\xDB\xB2\xB1\xB0\xB1\xB2\xDB\xB2";
constexpr int kPromptShine[7] = {1, 9, 11, 15, 11, 9, 1};
}  // namespace

Shell::Shell(pc::Machine& machine) : m(machine), con(machine), list(2) { SetQuitEntry(); }

void Shell::Run() {
  // The machine runs no trap handler inside another, so the F1 handler only takes the
  // press (its trap goes off at once, as the help's first step) and the browse loop shows the
  // help right after the operation it came in: F2 then still works in the help screen.
  m.keyboard.set_trap(pc::key::kF1, [this] {
    m.keyboard.trap_off(pc::key::kF1);
    helpPending = true;
  });
  m.keyboard.set_trap(pc::key::kF2, [this] { StopMusicTrap(); });
  TrapsOff();
  helpPending = false;
  current = 1;
  listFile = "q-diz.q";
  screensFile = "q-view.q";
  pictureViewer = "q-vga.q";
  scrollingViewer = "q-scroll.q";
  maskName = "DEFAULT";
  try {
    RecoverViewers();
    moduleMemory = 300000;
    soundDevice = music::ChooseDevice(con);
    // The pack's own pictures first: started in the wrong directory, nothing is written there.
    ReadScreens();
    BuildList();
    for (int row = -24; row <= 1; ++row) {
      con.PutBlock(titleScreen, row, 1);
      Pause(20);
    }
    PressKeyPrompt();
    for (;;) {
      ShowMainScreen();
      BrowseLoop();
      if (current == 1) QuitSequence();
      ShowEntry();
    }
  } catch (const pc::RuntimeError&) {
    ErrorHandler();
  }
}

void Shell::ErrorHandler() {
  TrapsOff();
  con.WriteLine("Error has occured - shutting down the sound!");
  music::MusicStop(m);
  throw pc::ProgramEnd{1};
}

void Shell::TrapsOff() {
  m.keyboard.trap_off(pc::key::kF1);
  m.keyboard.trap_off(pc::key::kF2);
}

void Shell::Pause(int n) { m.pause_ms(n); }

void Shell::ReadScreens() {
  pc::dos::LineReader in = pc::dos::LineReader::open(screensFile);
  for (std::string* block : {&titleScreen, &mainScreen, &goodbyeScreen, &helpScreen, &musicBox, &scrollerBox,
                             &editBox, &maskBox, &choiceBox}) {
    *block = in.read_line();  // a short file is input past end
  }
}

void Shell::SlideUp(const std::string& block, int pause) {
  for (int row = 24; row >= 1; --row) {
    con.PutBlock(block, row, 1);
    Pause(pause);
  }
}

void Shell::PressKeyPrompt() {
  con.SetColor(1, 0);
  shinePos = 1;
  shineDir = 1;
  con.SetCursor(25, 1);
  con.WriteText(kPromptBar);
  shineText = kPromptBar;
  for (;;) {
    if (!con.ReadKey().empty()) return;
    if (shinePos > 73) shineDir = 0;
    if (shinePos < 2) shineDir = 1;
    shinePos += shineDir ? 1 : -1;
    con.SetCursor(25, shinePos);
    for (int i = 0; i < 7; ++i) {
      const int at = shinePos - 1 + i;
      if (at < 0 || static_cast<size_t>(at) >= shineText.size()) break;
      con.SetColor(kPromptShine[i], 0);
      con.WriteText(shineText.substr(at, 1));
    }
    Pause(50);
  }
}

void Shell::ShowMainScreen() { con.PutBlock(mainScreen, 1, 1); }

void Shell::BrowseLoop() {
  auto& kb = m.keyboard;
  DrawList();
  key.clear();
  helpPending = false;
  kb.trap_on(pc::key::kF1);
  kb.trap_on(pc::key::kF2);
  shinePos = 0;
  while (key != pc::key::kEnter) {
    key = con.ReadKey();
    m.boundary();  // a trapped key that came with this poll is handled before the trap goes off
    ServeHelp();
    kb.trap_off(pc::key::kF1);
    ShineStep();
    kb.trap_on(pc::key::kF1);
    Pause(50);
    ServeHelp();
    if (key == pc::key::kEsc) {
      TrapsOff();
      QuitSequence();
    }
    if (key == " ") {
      EditTitle();
      DrawList();
      ServeHelp();
    }
    if (pc::dos::upper_ascii(key) == "X") {
      kb.trap_off(pc::key::kF1);
      ApplyMask();
      kb.trap_on(pc::key::kF1);
      DrawList();
      ServeHelp();
    }
    kb.trap_off(pc::key::kF1);
    DrawStatus();
    MoveSelection(key);
    kb.trap_on(pc::key::kF1);
  }
  TrapsOff();
}

void Shell::ServeHelp() {
  if (!helpPending) return;
  helpPending = false;
  HelpTrap();
}

void Shell::HelpTrap() {
  m.keyboard.trap_off(pc::key::kF1);
  std::string saved = con.GetBlock(1, 1, 25, 80);
  SlideUp(helpScreen, 20);
  std::string keptText = shineText;
  int keptPos = shinePos;
  PressKeyPrompt();
  shineText = keptText;
  shinePos = keptPos;
  SlideUp(saved, 20);
  DrawList();
}

void Shell::StopMusicTrap() { music::MusicStop(m); }

void Shell::QuitSequence() {
  music::MusicStop(m);
  SlideUp(goodbyeScreen, 20);
  PressKeyPrompt();
  con.ClearScreen();
  con.SetColor(15);
  const std::string blocks(79, '\xDB');
  const std::string blanks(79, ' ');
  for (int i = 0; i < 25; ++i) con.WriteLine(blocks);
  int counter = 24;
  for (int i = 1; i <= 11; ++i) {
    con.SetCursor(i, 1);
    con.WriteLine(blanks);
    --counter;
    con.SetCursor(counter, 1);
    con.WriteText(blanks);
    Pause(50);
  }
  counter = 80;
  for (int i = 1; i <= 40; ++i) {
    con.SetCursor(12, i);
    con.WriteLine(" ");
    --counter;
    con.SetCursor(12, counter);
    con.WriteLine(" ");
    Pause(10);
  }
  throw pc::ProgramEnd{0};
}

}  // namespace viewshell
