#pragma once
// The VGA text font: 256 glyphs of 8 x 16 pixels in code page 437 order, one byte a pixel
// row, bit 7 the leftmost pixel.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qwin {

struct VgaFont {
  static constexpr int kHeight = 16;
  std::array<uint8_t, 256 * kHeight> bits{};
  uint8_t row(unsigned ch, int y) const { return bits[(ch & 0xFF) * kHeight + y]; }
};

// Reads the first 256 glyphs of a PSF font (version 1 or 2, uncompressed bytes). The font
// must be 8 pixels wide and 16 high. Returns "" or what is wrong with it.
std::string parse_psf(std::string_view data, VgaFont& font);

// The font built into the program (from console-data at build time).
const VgaFont& vga_font();

}  // namespace qwin
