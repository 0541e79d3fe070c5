#include "platform/vga_term/font_bits.h"

#include <algorithm>

#include "platform/font/vga_font.h"

namespace qwin {

const VgaFont& vga_font() {
  static const VgaFont font = [] {
    VgaFont f;
    std::copy(std::begin(pc::kVgaFont8x16), std::end(pc::kVgaFont8x16), f.bits.begin());
    return f;
  }();
  return font;
}

}  // namespace qwin
