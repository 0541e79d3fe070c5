#include "platform/vga_term/cell_row.h"

namespace qwin {

namespace {

// Whether pixel (x, y) of a w x h cell is set in block element U+2580 + n.
bool block_pixel(int n, int x, int y, int w, int h) {
  bool left = x < w / 2, top = y < h / 2;
  switch (n) {
    case 0x00: return top;                   // upper half
    case 0x08: return true;                  // full block
    case 0x10: return !left;                 // right half
    case 0x11: return (x + 2 * y) % 4 == 0;  // light shade
    case 0x12: return (x + y) % 2 == 0;      // medium shade
    case 0x13: return (x + 2 * y) % 4 != 0;  // dark shade
    case 0x14: return y < h / 8;             // upper eighth
    case 0x15: return x >= w - w / 8;        // right eighth
    case 0x16: return left && !top;          // quadrants from here
    case 0x17: return !left && !top;
    case 0x18: return left && top;
    case 0x19: return top ? left : true;
    case 0x1A: return top ? left : !left;
    case 0x1B: return top ? true : left;
    case 0x1C: return top ? true : !left;
    case 0x1D: return !left && top;
    case 0x1E: return top ? !left : left;
    case 0x1F: return top ? !left : true;
    default: break;
  }
  if (n >= 0x01 && n <= 0x07) return y >= h - h * n / 8;          // lower 1/8 .. 7/8
  if (n >= 0x09 && n <= 0x0F) return x < (w * (16 - n) + 4) / 8;  // left 7/8 .. 1/8
  return false;
}

// Where the font draws its ─ bar (rows top..bottom) and │ stem (columns left..right).
struct LineSpan {
  int top = -1, bottom = -1, left = 0, right = 7;
  bool drawn() const { return top >= 0; }
};

// Read from the font once a row, not for every pixel of every box piece.
LineSpan line_span(const VgaFont& font) {
  constexpr uint8_t kHorizontal = 0xC4, kVertical = 0xB3;
  LineSpan s;
  for (int r = 0; r < font.height; ++r)
    if (font.row(kHorizontal, r)) {
      if (s.top < 0) s.top = r;
      s.bottom = r;
    }
  uint8_t stem = 0;
  for (int r = 0; r < font.height; ++r) stem |= font.row(kVertical, r);
  if (stem == 0) return LineSpan{};
  while (!(stem & (0x80 >> s.left))) ++s.left;
  while (!(stem & (0x80 >> s.right))) --s.right;
  return s;
}

// Pixel (x, y) of a box piece with the given arms, on the lines of the font's ─ and │.
bool line_pixel(const LineSpan& s, unsigned arms, int x, int y) {
  if (!s.drawn()) return false;
  bool on_stem = x >= s.left && x <= s.right, on_bar = y >= s.top && y <= s.bottom;
  return ((arms & Cell::kLeft) && on_bar && x <= s.right) ||
         ((arms & Cell::kRight) && on_bar && x >= s.left) ||
         ((arms & Cell::kUp) && on_stem && y <= s.bottom) || ((arms & Cell::kDown) && on_stem && y >= s.top);
}

}  // namespace

void render_row(std::span<const Cell> cells, const VgaFont& font, const RowLook& look, uint32_t* pixels,
                size_t pitch) {
  const int w = look.cell_width;
  const LineSpan lines = line_span(font);
  const CursorLines cursor_at = cursor_lines(font.height);
  for (size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    const bool hidden = c.blink && !look.blink_on;
    const bool cursor = static_cast<int>(i) == look.cursor_col;
    const bool block = c.glyph >= Cell::kBlockGlyph && c.glyph < Cell::kLineGlyph;
    const bool line = c.glyph >= Cell::kLineGlyph;
    const bool line_graphics = c.glyph >= 0xC0 && c.glyph <= 0xDF;
    for (int y = 0; y < font.height; ++y) {
      uint32_t* out = pixels + static_cast<size_t>(y) * pitch + i * static_cast<size_t>(w);
      if (cursor && y >= cursor_at.top && y <= cursor_at.bottom) {
        for (int x = 0; x < w; ++x) out[x] = c.fg;
        continue;
      }
      if (hidden) {
        for (int x = 0; x < w; ++x) out[x] = c.bg;
        continue;
      }
      if (line) {
        for (int x = 0; x < w; ++x)
          out[x] = line_pixel(lines, c.glyph - Cell::kLineGlyph, x, y) ? c.fg : c.bg;
        continue;
      }
      if (block) {
        for (int x = 0; x < w; ++x)
          out[x] = block_pixel(c.glyph - Cell::kBlockGlyph, x, y, w, font.height) ? c.fg : c.bg;
        continue;
      }
      uint8_t bits = font.row(c.glyph, y);
      for (int x = 0; x < 8 && x < w; ++x) out[x] = (bits & (0x80 >> x)) ? c.fg : c.bg;
      if (w > 8) out[8] = (line_graphics && (bits & 0x01)) ? c.fg : c.bg;
    }
  }
}

}  // namespace qwin
