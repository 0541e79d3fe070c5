/*
 * Builds the expected pixels for tests: text becomes cells of character and attribute, a font file
 * becomes a bitmap of 256 glyphs, and the two are combined with the palette into one row of
 * pixels.
 */
#include "platform/vga_term/vga_reference.h"

#include <gtest/gtest.h>

#include "platform/font/ttf_cells.h"
#include "platform/terminal/colours.h"

namespace qwin::reference {

std::vector<TextCell> text(const std::string& s, uint8_t attr) {
  std::vector<TextCell> out;
  for (char c : s) out.push_back({static_cast<uint8_t>(c), attr});
  return out;
}

VgaFont font_file(const char* path, int height) {
  VgaFont font{height, std::vector<uint8_t>(256 * static_cast<size_t>(height))};
  std::vector<uint8_t> glyphs;
  std::string why;
  // A failed load is reported but leaves the zeroed bitmap at its full size, so the caller still
  // gets a font of the usual shape.
  if (pc::load_ttf_cells(path, height, glyphs, why))
    font.bits = glyphs;
  else
    ADD_FAILURE() << path << ": " << why;
  return font;
}

std::vector<uint32_t> vga_row(const std::vector<TextCell>& row, const VgaFont& font, int width) {
  const size_t pitch = row.size() * static_cast<size_t>(width);
  std::vector<uint32_t> px(pitch * static_cast<size_t>(font.height));
  for (size_t i = 0; i < row.size(); ++i) {
    // Bit 7 of the attribute is masked off: 9Eh gives foreground 14 and background 1.
    uint32_t fg = pc::kVgaPalette[row[i].attr & 15], bg = pc::kVgaPalette[(row[i].attr >> 4) & 7];
    bool line_graphics = row[i].ch >= 0xC0 && row[i].ch <= 0xDF;
    for (int y = 0; y < font.height; ++y) {
      uint8_t bits = font.row(row[i].ch, y);
      for (int x = 0; x < width; ++x) {
        // Here bit 0 is the leftmost pixel, the byte's top bit; -1 stands for plain background.
        int bit = x < 8 ? x : line_graphics ? 7 : -1;
        px[y * pitch + i * width + x] = bit >= 0 && (bits >> (7 - bit) & 1) ? fg : bg;
      }
    }
  }
  return px;
}

}  // namespace qwin::reference
