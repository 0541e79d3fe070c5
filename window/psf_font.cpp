/*
 * Recognises either PSF header, brings both to the same five values, checks those once and copies
 * the first 256 glyphs; the font is untouched on failure.
 */
#include "psf_font.h"

#include <algorithm>

namespace qwin {

namespace {
uint32_t le32(std::string_view d, size_t at) {
  uint32_t v = 0;
  // Starts at the highest byte, so the bytes 10 00 00 00 give 16.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(d[at + static_cast<size_t>(i)]);
  return v;
}
}  // namespace

std::string parse_psf(std::string_view data, VgaFont& font) {
  size_t header = 0, glyphs = 0, glyph_bytes = 0;
  uint32_t width = 8, height = 0;
  if (data.size() >= 4 && static_cast<uint8_t>(data[0]) == 0x36 && static_cast<uint8_t>(data[1]) == 0x04) {
    header = 4;
    glyphs = (static_cast<uint8_t>(data[2]) & 0x01) ? 512 : 256;
    height = static_cast<uint8_t>(data[3]);
    glyph_bytes = height;
  } else if (data.size() >= 32 && le32(data, 0) == 0x864AB572u) {
    header = le32(data, 8);
    glyphs = le32(data, 16);
    glyph_bytes = le32(data, 20);
    height = le32(data, 24);
    width = le32(data, 28);
  } else {
    return "not a PSF font";
  }
  if (width != 8 || height != VgaFont::kHeight || glyph_bytes != VgaFont::kHeight)
    return "the font is not 8 x 16";
  // The header is compared with the size first, since the unsigned subtraction would otherwise
  // wrap.
  if (glyphs < 256 || header > data.size() || data.size() - header < 256 * glyph_bytes)
    return "the font has fewer than 256 glyphs";
  // Copies 256 * 16 = 4096 bytes; further glyphs are ignored.
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(header), font.bits.size(), font.bits.begin());
  return {};
}

}  // namespace qwin
