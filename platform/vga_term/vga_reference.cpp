#include "platform/vga_term/vga_reference.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/font/psf_font.h"
#include "platform/terminal/colours.h"

namespace qwin::reference {

std::vector<TextCell> text(const std::string& s, uint8_t attr) {
  std::vector<TextCell> out;
  for (char c : s) out.push_back({static_cast<uint8_t>(c), attr});
  return out;
}

VgaFont font_file(const char* path) {
  pc::PsfFont psf;
  std::string why;
  VgaFont font;
  EXPECT_TRUE(pc::load_psf(path, psf, why)) << path << ": " << why;
  bool vga = psf.height == VgaFont::kHeight && psf.glyphs.size() >= font.bits.size();
  EXPECT_TRUE(vga) << path << " is not 8 x 16";
  if (vga) std::copy_n(psf.glyphs.begin(), font.bits.size(), font.bits.begin());
  return font;
}

std::vector<uint32_t> vga_row(const std::vector<TextCell>& row, const VgaFont& font, int width) {
  const size_t pitch = row.size() * static_cast<size_t>(width);
  std::vector<uint32_t> px(pitch * VgaFont::kHeight);
  for (size_t i = 0; i < row.size(); ++i) {
    uint32_t fg = pc::kVgaPalette[row[i].attr & 15], bg = pc::kVgaPalette[(row[i].attr >> 4) & 7];
    bool line_graphics = row[i].ch >= 0xC0 && row[i].ch <= 0xDF;
    for (int y = 0; y < VgaFont::kHeight; ++y) {
      uint8_t bits = font.bits[row[i].ch * VgaFont::kHeight + y];
      for (int x = 0; x < width; ++x) {
        int bit = x < 8 ? x : line_graphics ? 7 : -1;
        px[y * pitch + i * width + x] = bit >= 0 && (bits >> (7 - bit) & 1) ? fg : bg;
      }
    }
  }
  return px;
}

}  // namespace qwin::reference
