#pragma once
// Turns a picture into the bytes that draw it on a terminal: sixels, the kitty graphics
// protocol or coloured symbols, whichever the terminal can show.
#include <string>

#include "picview/picture.h"
#include "platform/terminal/term_caps.h"

namespace picview {

enum class Output { kSymbols, kSixels, kKitty };
enum class Colors { kTrue, k256, k16 };

struct TermCaps {
  Output output = Output::kSymbols;
  Colors colors = Colors::k256;
};

// The terminal's size in cells and, when it tells, the pixel size of one cell (0 if not).
struct Geometry {
  int cols = 80;
  int rows = 24;
  int cell_w = 0;
  int cell_h = 0;
};

// What the terminal described by the environment can show. Pixel output needs the cell's
// pixel size, so without it the answer falls back to symbols. Colours follow the pack's own
// rule: `found` when the terminal was asked, else the environment and its terminfo entry.
TermCaps DetectCaps(char** envp, const Geometry& g, const pc::TermCaps* found = nullptr);

// The bytes that draw `pic` scaled to fit the terminal, centred, keeping its aspect ratio.
// Every row is placed with an absolute cursor move, so no line ending is relied on.
std::string RenderPicture(const Picture& pic, const TermCaps& caps, const Geometry& g, char** envp);

}  // namespace picview
