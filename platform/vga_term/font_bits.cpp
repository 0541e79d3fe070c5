/*
 * Copies each built-in glyph table into a VgaFont on first use and hands out references to those
 * two shared objects, chosen by row count.
 */
#include "platform/vga_term/font_bits.h"

#include <iterator>

#include "platform/font/vga_font.h"

namespace qwin {

const VgaFont& vga_font() {
  static const VgaFont font{16, {std::begin(pc::kVgaFont8x16), std::end(pc::kVgaFont8x16)}};
  return font;
}

const VgaFont& vga_font_8x8() {
  static const VgaFont font{8, {std::begin(pc::kVgaFont8x8), std::end(pc::kVgaFont8x8)}};
  return font;
}

const VgaFont& vga_font_for(int rows) { return rows > 25 ? vga_font_8x8() : vga_font(); }

}  // namespace qwin
