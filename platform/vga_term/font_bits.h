#pragma once
// The VGA text fonts as the window draws them: 256 glyphs 8 pixels wide in code page 437
// order, one byte a pixel row, bit 7 the leftmost pixel; 16 rows a glyph in the 25-line
// mode, 8 in the 43/50-line mode, as a VGA switches fonts.
#include <cstdint>
#include <vector>

namespace qwin {

struct VgaFont {
  int height = 16;
  std::vector<uint8_t> bits;  // 256 * height
  uint8_t row(unsigned ch, int y) const {
    return bits[(ch & 0xFF) * static_cast<unsigned>(height) + static_cast<unsigned>(y)];
  }
};

// The fonts built into the program (from fonts-pc's ROM dumps at build time).
const VgaFont& vga_font();      // 8 x 16
const VgaFont& vga_font_8x8();  // 8 x 8
// The font of a text screen of that many rows: the 8 x 8 one past 25 rows, so that 80 x 50
// is 400 pixel rows like 80 x 25.
const VgaFont& vga_font_for(int rows);

}  // namespace qwin
