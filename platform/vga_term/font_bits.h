#pragma once
// The VGA text font as the window draws it: 256 glyphs of 8 x 16 pixels in code page 437
// order, one byte a pixel row, bit 7 the leftmost pixel.
#include <array>
#include <cstdint>

namespace qwin {

struct VgaFont {
  static constexpr int kHeight = 16;
  std::array<uint8_t, 256 * kHeight> bits{};
  uint8_t row(unsigned ch, int y) const { return bits[(ch & 0xFF) * kHeight + y]; }
};

// The font built into the program (from console-data at build time).
const VgaFont& vga_font();

}  // namespace qwin
