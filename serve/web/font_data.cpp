/*
 * Builds the page's font data once, on the first call of font_data(), and hands out the same
 * string from then on. Each index is turned into a cell glyph, drawn by the window's render_row()
 * and packed into 16-bit rows; the code points and the palette follow. cell_glyph() and
 * font_index() are each other's inverse over the 304 glyphs, so a change to one needs the same
 * change in the other.
 */
#include "serve/web/font_data.h"

#include <vector>

#include "platform/cp437/cp437.h"
#include "platform/terminal/colours.h"
#include "platform/vga_term/cell_row.h"
#include "platform/vga_term/font_bits.h"

namespace serve::web {

namespace {

uint16_t cell_glyph(int index) {
  if (index < 256) return static_cast<uint16_t>(index);
  if (index < 288) return static_cast<uint16_t>(qwin::Cell::kBlockGlyph + (index - 256));
  return static_cast<uint16_t>(qwin::Cell::kLineGlyph + (index - 288));
}

// Low byte first. The value must fit in 16 bits, as anything above is cut off.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put_glyphs(std::string& out, const qwin::VgaFont& font, int width) {
  std::vector<uint32_t> px(static_cast<size_t>(width) * font.height);
  for (int i = 0; i < kFontGlyphs; ++i) {
    qwin::Cell c{cell_glyph(i), 1, 0, false};
    qwin::render_row({&c, 1}, font, qwin::RowLook{width, true, -1}, px.data(), static_cast<size_t>(width));
    for (int y = 0; y < font.height; ++y) {
      unsigned bits = 0;
      // Column 0 lands in bit 15, so a full row is FF80h at 9 pixels and FF00h at 8.
      for (int x = 0; x < width; ++x)
        if (px[static_cast<size_t>(y) * width + x]) bits |= 0x8000u >> x;
      put16(out, bits);
    }
  }
}

// A one-byte glyph is its own code point and a longer one is decoded, so DBh gives 2588h; one that
// does not decode becomes a space.
char32_t code_point(uint8_t b) {
  std::string_view s = pc::cp437_glyph(b);
  if (s.size() == 1) return static_cast<unsigned char>(s[0]);
  pc::Utf8Char u = pc::utf8_char_at(s, 0);
  return u.length ? u.code : U' ';
}

}  // namespace

// The masks keep the result below kFontGlyphs whatever the glyph's higher bits: the largest is 288
// + 15 = 303.
int font_index(uint16_t glyph) {
  if (glyph < qwin::Cell::kBlockGlyph) return glyph;
  if (glyph < qwin::Cell::kLineGlyph) return 256 + ((glyph - qwin::Cell::kBlockGlyph) & 31);
  return 288 + ((glyph - qwin::Cell::kLineGlyph) & 15);
}

const std::string& font_data() {
  static const std::string data = [] {
    std::string out;
    put16(out, kFontGlyphs);
    // The 25-line mode's font, then the 43/50-line mode's, each with its cursor's scan lines.
    for (const qwin::VgaFont* font : {&qwin::vga_font(), &qwin::vga_font_8x8()}) {
      const qwin::CursorLines cursor = qwin::cursor_lines(font->height);
      out += static_cast<char>(font->height);
      out += static_cast<char>(cursor.top);
      out += static_cast<char>(cursor.bottom);
      put_glyphs(out, *font, 9);
      put_glyphs(out, *font, 8);
    }
    for (int b = 0; b < 256; ++b) put16(out, static_cast<unsigned>(code_point(static_cast<uint8_t>(b))));
    for (int i = 0; i < 16; ++i)
      for (int shift : {16, 8, 0}) out += static_cast<char>(pc::kVgaPalette[i] >> shift);
    return out;
  }();
  return data;
}

}  // namespace serve::web
