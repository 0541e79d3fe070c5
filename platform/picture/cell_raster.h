#pragma once
// A text cell as pixels, the VGA's way: a glyph of the font's rows, 8 pixels wide or 9 with
// the line-graphics rule (C0h-DFh repeat their 8th column into the 9th, so box lines join;
// every other character has a blank 9th column).
#include <cstdint>

namespace pc {

constexpr bool line_graphic(uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

// Row y of glyph ch of `glyphs` (`height` rows a glyph, one byte a row, bit 7 leftmost) as
// 8 or 9 pixels, the leftmost in the highest bit (bit 7, or bit 8 with nine).
constexpr unsigned glyph_row(const uint8_t* glyphs, int height, uint8_t ch, int y, bool nine) {
  unsigned bits = glyphs[ch * height + y];
  if (!nine) return bits;
  return bits << 1 | (line_graphic(ch) ? (bits & 1) : 0);
}

// Calls pixel(x, y, on) for each of the cell's 8 or 9 x `height` pixels, row by row.
template <class Pixel>
void raster_cell(const uint8_t* glyphs, int height, uint8_t ch, bool nine, Pixel&& pixel) {
  const int w = nine ? 9 : 8;
  for (int y = 0; y < height; ++y) {
    unsigned bits = glyph_row(glyphs, height, ch, y, nine);
    for (int x = 0; x < w; ++x) pixel(x, y, (bits >> (w - 1 - x) & 1) != 0);
  }
}

}  // namespace pc
