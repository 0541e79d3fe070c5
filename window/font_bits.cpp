/*
 * Supplies the built-in 8x16 glyph table, copied once on first use, and converts a loaded PSF font
 * to that layout.
 */
#include "font_bits.h"

#include <algorithm>

#include "font/vga_font.h"

namespace qwin {

const VgaFont& vga_font() {
  static const VgaFont font = [] {
    VgaFont f;
    std::copy(std::begin(pc::kVgaFont8x16), std::end(pc::kVgaFont8x16), f.bits.begin());
    return f;
  }();
  return font;
}

bool to_vga_font(const pc::PsfFont& psf, VgaFont& font) {
  // Needs at least 256 * 16 = 4096 entries, ignoring extras; on refusal font stays unchanged.
  if (psf.height != VgaFont::kHeight || psf.glyphs.size() < font.bits.size()) return false;
  std::copy_n(psf.glyphs.begin(), font.bits.size(), font.bits.begin());
  return true;
}

}  // namespace qwin
