#pragma once
// The console's ANSI driver: writes bytes at the cursor of video memory by the DOS console's
// profile of the ANSI interpreter (CR, LF, BS, TAB, BEL and ESC [ sequences: cursor moves,
// colours, erase, save/restore, wrap), scrolling the shown screen. Its state (colour, saved
// position, a sequence cut between two writes) is the machine's DOS state, so any number of
// these may be made over the same machine.
#include <string_view>

#include "platform/dos/dos_state.h"
#include "platform/screen/video_memory.h"

namespace pc {
class Machine;
}

namespace pc::dos {

class AnsiConsole {
 public:
  explicit AnsiConsole(Machine& m);
  AnsiConsole(VideoMemory& screen, ConsoleState& state) : screen_(screen), st_(state) {}

  // Writes bytes as the console shows them; the cursor is video memory's.
  void write(std::string_view bytes);

 private:
  VideoMemory& screen_;
  ConsoleState& st_;
};

}  // namespace pc::dos
