#pragma once
// Draws one row of text cells into pixels the way a VGA does: the font's rows (16 or 8), 9
// or 8 pixels a column (in 9-pixel columns the line-graphics characters C0h-DFh repeat their
// 8th pixel column, the rest leave it blank), blinking characters hidden in the off phase,
// the underline cursor on the BIOS's scan lines (13-14 of 16, 6-7 of 8).
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/vga_term/font_bits.h"

namespace qwin {

// A cell ready to draw. glyph 0-255 is a font character; kBlockGlyph + n is the block
// element U+2580 + n (quadrants, eighths), which code page 437 lacks and is drawn by shape;
// kLineGlyph + arms is a box-drawing piece of single arms (half lines), drawn with the
// font's own line positions.
struct Cell {
  static constexpr uint16_t kBlockGlyph = 0x100;
  static constexpr uint16_t kLineGlyph = 0x200;
  enum Arm : uint16_t { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };
  uint16_t glyph = ' ';
  uint32_t fg = 0xAAAAAA;  // 0xRRGGBB
  uint32_t bg = 0x000000;
  bool blink = false;
  bool operator==(const Cell&) const = default;
};

struct RowLook {
  int cell_width = 9;    // 9 (VGA) or 8
  bool blink_on = true;  // blinking characters shown
  int cursor_col = -1;   // column of a visible cursor in this row, or -1
};

// Pixels are 0x00RRGGBB; row y of the picture starts at pixels + y * pitch. Draws
// cells.size() cells, font.height pixel rows.
void render_row(std::span<const Cell> cells, const VgaFont& font, const RowLook& look, uint32_t* pixels,
                size_t pitch);

// The cursor's scan lines in a cell of that many lines.
struct CursorLines {
  int top, bottom;
};
constexpr CursorLines cursor_lines(int height) {
  return height <= 8 ? CursorLines{6, 7} : CursorLines{height - 3, height - 2};
}

}  // namespace qwin
