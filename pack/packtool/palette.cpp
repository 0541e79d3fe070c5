/*
 * Splits the 0xRRGGBB entries of the terminal's table into channels and measures how far apart two
 * of them are.
 */
#include "pack/packtool/palette.h"

#include "platform/picture/vga_palette.h"

namespace packtool {

Rgb VgaColour(int index) {
  // Indexes wrap at 16, so 17 gives colour 1.
  uint32_t c = pc::kVgaPalette[index & 15];
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

long ColourDistance(int a, int b) {
  Rgb x = VgaColour(a), y = VgaColour(b);
  long dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b;
  return dr * dr + dg * dg + db * db;
}

}  // namespace packtool
