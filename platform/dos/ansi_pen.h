#pragma once
// The rendition ANSI text is drawn in: the PC attribute, and for the profiles that take
// them 24-bit colours over it. SGR parameters change it.
#include <cstdint>

namespace pc::dos {

constexpr uint32_t kNoRgb = 0xFFFFFFFFu;  // this side keeps the attribute's colour

struct AnsiPen {
  uint8_t attr = 0x07;
  uint32_t fg = kNoRgb, bg = kNoRgb;  // 0xRRGGBB or kNoRgb
  bool inverse = false;               // for SGR 27: 7 swaps, 27 swaps back

  bool has_rgb() const { return fg != kNoRgb || bg != kNoRgb; }
};

struct SgrRules {
  bool rgb = false;       // 24-bit and 256 colours (38/48), kept in fg and bg
  bool extended = false;  // 22, 25, 27, 39, 49, 90-97, 100-107
};

// Applies the SGR parameters v[0, count) in order.
void apply_sgr(AnsiPen& pen, const int* v, int count, SgrRules rules);

}  // namespace pc::dos
