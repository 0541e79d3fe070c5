#pragma once
// The same frames drawn by ncurses, for comparison: its bytes for each frame after the first.
#include <string>
#include <vector>

#include "screen_replay.h"

namespace bench_replay {

struct CursesBytes {
  double changes = 0;  // bytes for every frame after the first
  double repaint = 0;  // bytes for a full repaint of the last frame
};

// term: xterm-direct (24-bit colour), xterm-256color or xterm-16color.
CursesBytes ncurses_bytes(const std::vector<Screen>& frames, const std::string& term);

}  // namespace bench_replay
