#pragma once
// Draws video memory's true-colour cells over a frame the encoder has written: each cell
// placed, coloured and written, between a save and a restore of the cursor (which also keeps
// the colours), so the encoder's picture of the terminal stays right. Pure: no I/O.
#include <string>

#include "screen/video_memory.h"
#include "terminal/colours.h"

namespace pc {

// Appends nothing for 16-colour terminals (the attribute shows instead) or when there are
// no such cells, or when the terminal is smaller than the screen (it shows a notice).
void append_true_colour_cells(const VideoMemory& screen, ColourDepth depth, int term_rows, int term_cols, std::string& out);

// True when every position of `before` is also in `after` (both in screen order), so
// drawing `after` covers everything `before` drew.
bool covers(const std::vector<VideoMemory::TrueColourCell>& after, const std::vector<VideoMemory::TrueColourCell>& before);

}  // namespace pc
