#pragma once
// For tests: rows of PC text cells drawn straight from a font file and the VGA palette, to
// hold the window's pixels against.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga_term/font_bits.h"

namespace qwin::reference {

struct TextCell {
  uint8_t ch;
  uint8_t attr;  // PC attribute: foreground, background (blink bit ignored)
};

// Cells of a text in one attribute.
std::vector<TextCell> text(const std::string& s, uint8_t attr);

// A pixel font file (fonts-pc's TrueType ROM dumps) read at its design size of `height`
// rows; fails the calling test when it cannot be read.
VgaFont font_file(const char* path, int height = 16);

// The VGA's picture of a row: glyph bits in the attribute's colours; in 9-pixel columns the
// 9th repeats the 8th for C0h-DFh and is background otherwise. font.height rows of cells * width.
std::vector<uint32_t> vga_row(const std::vector<TextCell>& row, const VgaFont& font, int width);

}  // namespace qwin::reference
