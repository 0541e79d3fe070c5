#pragma once
// The VGA's 8x16 text font, built into the program: 16 rows a glyph, one byte a row, bit 7
// the leftmost pixel, glyphs in code page 437 order.
#include <cstdint>

namespace pc {

extern const uint8_t kVgaFont8x16[256 * 16];

}  // namespace pc
