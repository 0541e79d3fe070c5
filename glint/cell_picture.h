#pragma once
// Rows of the PC's two-byte cells as the view shows them and the export draws them: the
// virtual screen or the modern mode's picture (which may be wider than 80 columns), its 24-bit colour slots
// if any, and whether the blink bit is a bright background (iCE colours). One rule for a cell's colours
// serves both, so the screen and the picture file never disagree.
#include <cstdint>

#include "glint/modern_picture.h"
#include "platform/picture/vga_palette.h"

namespace glint {

struct CellPicture {
  const uint8_t* cells;  // rows of `cols` two-byte cells
  int rows;
  const uint16_t* slot = nullptr;  // 24-bit colour slots per cell, if any
  const RgbPair* colours = nullptr;
  bool ice = false;
  int cols = 80;
};

struct CellColours {
  int fg, bg;  // palette indexes, or -1 when 24-bit
  uint32_t fg_rgb, bg_rgb;
};

// The colours of cell `i` (row * cols + column). Inline: the export asks for every cell.
inline CellColours cell_colours(const CellPicture& pic, int i) {
  uint8_t a = pic.cells[i * 2 + 1];
  CellColours c{a & 15, (a >> 4 & 7) + (pic.ice && (a & 0x80) ? 8 : 0), 0, 0};
  c.fg_rgb = pc::kVgaPalette[c.fg];
  c.bg_rgb = pc::kVgaPalette[c.bg];
  if (pic.slot && pic.slot[i]) {
    const RgbPair& p = pic.colours[pic.slot[i]];
    if (p.fg != kNoRgb) c.fg_rgb = p.fg, c.fg = -1;
    if (p.bg != kNoRgb) c.bg_rgb = p.bg, c.bg = -1;
  }
  return c;
}

}  // namespace glint
