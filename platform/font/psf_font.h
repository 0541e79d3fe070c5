#pragma once
// The VGA's character generator as a font file: PSF (version 1 or 2), gzip-compressed or
// not, of 256 or more glyphs 8 pixels wide. Only the first 256 glyphs are kept, in code
// page order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct PsfFont {
  int height = 16;
  std::vector<uint8_t> glyphs;  // 256 glyphs of `height` rows, one byte a row, bit 7 leftmost
};

// The font in `data` (already decompressed); false with `why` set when it is not one.
bool parse_psf(std::string_view data, PsfFont& font, std::string& why);
// Reads and decompresses the file first.
bool load_psf(const std::string& path, PsfFont& font, std::string& why);

}  // namespace pc
