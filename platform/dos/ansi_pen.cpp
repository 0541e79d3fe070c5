#include "platform/dos/ansi_pen.h"

#include <utility>

#include "platform/screen/attribute_sgr.h"
#include "platform/terminal/colours.h"

namespace pc::dos {

namespace {

// 38/48 ; 5 ; n or 38/48 ; 2 ; r ; g ; b at v[k]: sets one side and returns the parameters
// it took, or 0 when they are not all there (then nothing changes and the rest is read on).
int extended_colour(AnsiPen& pen, bool fg, const int* v, int k, int count) {
  if (k + 1 >= count) return 0;
  uint32_t rgb;
  int took;
  if (v[k + 1] == 5 && k + 2 < count) {
    int n = v[k + 2] & 0xFF;
    took = 3;
    if (n < 16) {
      // The first 16 are the PC's own colours, kept in the attribute; a bright background
      // is no attribute's without iCE, so it is drawn as its colour.
      int c = pc_colour(n) | (n & 8);
      if (fg) {
        pen.attr = static_cast<uint8_t>((pen.attr & 0xF0) | c);
        pen.fg = kNoRgb;
      } else {
        pen.attr = static_cast<uint8_t>((pen.attr & 0x8F) | (c & 7) << 4);
        pen.bg = c < 8 ? kNoRgb : kVgaPalette[c];
      }
      return took;
    }
    rgb = xterm_rgb(n);
  } else if (v[k + 1] == 2 && k + 4 < count) {
    auto byte = [](int x) { return static_cast<uint32_t>(x > 255 ? 255 : x); };
    rgb = byte(v[k + 2]) << 16 | byte(v[k + 3]) << 8 | byte(v[k + 4]);
    took = 5;
  } else {
    return 0;
  }
  (fg ? pen.fg : pen.bg) = rgb;
  return took;
}

}  // namespace

void apply_sgr(AnsiPen& pen, const int* v, int count, SgrRules rules) {
  for (int k = 0; k < count; ++k) {
    int p = v[k];
    uint8_t& a = pen.attr;
    if (rules.rgb && (p == 38 || p == 48)) {
      int took = extended_colour(pen, p == 38, v, k, count);
      if (took) {
        k += took - 1;
        continue;
      }
    }
    if (rules.extended) {
      if (p == 22) {
        a &= 0xF7;
        continue;
      }
      if (p == 25) {
        a &= 0x7F;
        continue;
      }
      if (p == 27) {
        if (pen.inverse)
          p = 7;  // swaps back below
        else
          continue;
      }
      if (p == 39) {
        a = static_cast<uint8_t>((a & 0xF0) | 0x07);
        pen.fg = kNoRgb;
        continue;
      }
      if (p == 49) {
        a &= 0x8F;
        pen.bg = kNoRgb;
        continue;
      }
      if (p >= 90 && p <= 97) {
        a = static_cast<uint8_t>((a & 0xF0) | pc_colour(p - 90) | 0x08);
        pen.fg = kNoRgb;
        continue;
      }
      if (p >= 100 && p <= 107) {
        // A bright background is no attribute's without iCE: it is drawn as its colour.
        int c = pc_colour(p - 100);
        a = static_cast<uint8_t>((a & 0x8F) | c << 4);
        pen.bg = rules.rgb ? kVgaPalette[c + 8] : kNoRgb;
        continue;
      }
    }
    a = pc::apply_sgr(a, p);
    if (p == 0) pen.inverse = false;
    if (p == 7) pen.inverse = !pen.inverse;
    if (!rules.rgb) continue;
    if (p == 0) {
      pen.fg = pen.bg = kNoRgb;
    } else if (p == 4 || (p >= 30 && p <= 37)) {
      pen.fg = kNoRgb;
    } else if (p >= 40 && p <= 47) {
      pen.bg = kNoRgb;
    } else if (p == 7) {
      std::swap(pen.fg, pen.bg);
    } else if (p == 8) {
      pen.fg = pen.bg;
    }
  }
}

}  // namespace pc::dos
