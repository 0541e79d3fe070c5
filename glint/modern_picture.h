#pragma once
// The modern mode's picture: the whole file, not the PC viewer's 400 rows, as wide as its
// SAUCE record says (80 columns without one). Cells keep the PC's two-byte layout; cells
// drawn in 24-bit colours also name a slot of the colour table beside them.
#include <cstdint>

#include "platform/dos/ansi_pen.h"

namespace glint {

constexpr int kModernRows = 20000;
constexpr int kModernMaxCols = 160;  // the widest art read; wider records wrap here
using pc::dos::kNoRgb;               // this side keeps the attribute's colour
constexpr int kColourSlots = 65536;

// Set when a slot is handed out; no start value, so the table stays untouched memory.
struct RgbPair {
  uint32_t fg;  // 0xRRGGBB or kNoRgb
  uint32_t bg;
};

struct ModernPicture {
  // Rows of `cols` cells each.
  uint8_t cells[kModernRows * kModernMaxCols * 2];
  // Per cell: 0 for the attribute's colours, else an index into colours.
  uint16_t slot[kModernRows * kModernMaxCols];
  RgbPair colours[kColourSlots];
  int colour_count = 1;   // slot 0 is never handed out
  int cols = 80;          // cells a row
  int rows = 0;           // rows the cursor reached (the picture's height in the view)
  int drawn_rows = 0;     // rows down to the last one a character was written on
  bool ice = false;       // the file switched iCE colours on and left them on
  bool cut_rows = false;  // the text ran past the last row

  // Zeroes what the last picture used, and only that: untouched pages stay unmapped.
  void clear();
};

}  // namespace glint
