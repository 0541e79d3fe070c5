#pragma once
// What DOS keeps between calls, one set per machine (the machine owns it): the console
// driver's state and the directories being searched. The current directory stays the
// process's own, so that child programs start in it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/directory.h"

namespace pc::dos {

// The console's ANSI driver between two writes: colour, saved position, line wrap.
struct ConsoleState {
  uint8_t attr = 0x07;
  int saved_row = 0;
  int saved_col = 0;
  bool wrap = true;
  std::string pending;  // an escape sequence cut between two writes
};

// A directory searched with find first, like a slot of the DOS kernel's own table: a
// find-data block names its slot, and the listing read at find first serves the find nexts
// of that search.
struct SearchSlot {
  std::filesystem::path dir;
  uint16_t generation = 0;
  std::vector<DirEntry> entries;
};

struct DosState {
  ConsoleState console;
  std::vector<SearchSlot> searches;
};

}  // namespace pc::dos
