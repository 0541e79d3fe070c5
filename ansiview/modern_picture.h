#pragma once
// The modern mode's picture: the whole file, not the PC viewer's 400 rows. Cells keep the
// PC's two-byte layout (so the view copies rows as it does from the virtual screen); cells
// drawn in 24-bit colours also name a slot of the colour table beside them.
#include <cstdint>

#include "platform/dos/ansi_pen.h"

namespace glint {

constexpr int kModernRows = 20000;
constexpr int kModernRowBytes = 160;
using pc::dos::kNoRgb;  // this side keeps the attribute's colour
constexpr int kColourSlots = 65536;

// Set when a slot is handed out; no start value, so the table stays untouched memory.
struct RgbPair {
  uint32_t fg;  // 0xRRGGBB or kNoRgb
  uint32_t bg;
};

struct ModernPicture {
  uint8_t cells[kModernRows * kModernRowBytes];
  // Per cell: 0 for the attribute's colours, else an index into colours.
  uint16_t slot[kModernRows * 80];
  RgbPair colours[kColourSlots];
  int colour_count = 1;  // slot 0 is never handed out
  int rows = 0;          // rows the cursor reached (the picture's height in the view)
  int drawn_rows = 0;    // rows down to the last one a character was written on
  bool ice = false;      // the file switched iCE colours on and left them on
  bool cut_rows = false; // the text ran past the last row

  // Zeroes what the last picture used, and only that: untouched pages stay unmapped.
  void clear();
};

}  // namespace glint
