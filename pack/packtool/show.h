#pragma once
// Looking at data files: the screen blocks of a file, as ANSI for a terminal or as a PNG
// drawn with the VGA 8x16 font and palette.
#include <string>
#include <vector>

#include "pack/packtool/screen_block.h"

namespace packtool {

struct ShownBlock {
  int line;  // 1-based line of the data file
  Cells cells;
};

// Every line of a data file (DOS line rules) read as a screen block.
std::vector<ShownBlock> ReadBlocks(const std::string& path);

// The blocks as 24-bit colour ANSI text, each after a "line N: RxC" heading.
std::string BlocksAsAnsi(const std::vector<ShownBlock>& blocks);

// A font of 256 glyphs, 8 pixels wide, `height` rows each, one byte a row.
struct Font {
  int height = 16;
  std::vector<uint8_t> glyphs;
};
// Reads a PSF (1 or 2) font, gzip-compressed or not.
Font LoadPsf(const std::string& path);
// The VGA's 8x16 font the programs carry.
Font VgaFont();

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel
};

// The blocks stacked top to bottom with a small gap, each cell 8 x font.height pixels.
// Blinking cells are drawn in their visible phase.
Image RenderBlocks(const std::vector<ShownBlock>& blocks, const Font& font);

void WritePng(const std::string& path, const Image& image);
Image ReadPng(const std::string& path);

}  // namespace packtool
