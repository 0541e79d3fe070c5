#pragma once
// A pixel font in TrueType form (the ROM dumps of Debian's fonts-pc) read back as the
// character generator held it: FreeType renders each glyph at the font's design size, where
// its outline squares are exactly the ROM's pixels, into cells 8 pixels wide in code page
// 437 order.
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// 256 glyphs of `height` rows, one byte a row, bit 7 the leftmost pixel. False with `why`
// set when the file cannot be read, is not a font of that size, or lacks a glyph of the
// code page.
bool load_ttf_cells(const std::string& path, int height, std::vector<uint8_t>& glyphs, std::string& why);

}  // namespace pc
