#pragma once
// Cell-art sources: a picture kept as three aligned text layers (the characters as their
// Unicode look-alikes, the foreground colours as hex digits, the backgrounds as digits with
// 8-F for blinking) that a text editor can change, turned into an ANSI screen.
#include <cstdint>
#include <string>
#include <vector>

namespace packtool {

struct ArtCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

// A source as read: rows of cells (each at most 80 wide) and how it is to be written.
struct ArtPicture {
  std::vector<std::vector<ArtCell>> cells;
  bool scatter = false;  // "order scatter": the cells in a shuffled order
  unsigned seed = 1;
};

// Reads a source; throws ToolError naming `name` and the line.
ArtPicture ParseArt(const std::string& text, const std::string& name);

// The ANSI bytes of the source, in the order its header asks for.
std::string ArtToAnsi(const std::string& text, const std::string& name);

// A UTF-8 text as code page 437 bytes with CR LF line ends (NFO and LIT texts are written
// as UTF-8 and shipped in the PC's character set); throws ToolError naming line and column.
std::string TextToCp437(const std::string& text, const std::string& name);

// The code page 437 byte whose glyph the UTF-8 character at `pos` is; advances pos.
// Returns -1 for a character that has no code page 437 glyph.
int Utf8ToCp437(const std::string& s, size_t& pos);

}  // namespace packtool
