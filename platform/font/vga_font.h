#pragma once
// The VGA's text fonts, built into the program from the IBM ROM dumps of Debian's fonts-pc:
// one byte a glyph row, bit 7 the leftmost pixel, glyphs in code page 437 order.
#include <cstdint>

namespace pc {

// The 8x16 font of the 25-line mode (Px_IBM_VGA8).
extern const uint8_t kVgaFont8x16[256 * 16];
// The 8x8 font of the 43/50-line mode: the BIOS's, as the CGA's ROM holds it (Px_IBM_CGA).
extern const uint8_t kVgaFont8x8[256 * 8];

}  // namespace pc
