#pragma once
// Screen blocks as the programs store them: rows - 1, columns - 1, then character and
// attribute bytes row by row. A block is kept on one line of a DOS text file, so no byte of
// it may be CR (0Dh) or Ctrl-Z (1Ah).
#include <cstdint>
#include <string>
#include <vector>

namespace packtool {

struct Cells {
  int rows = 0;
  int cols = 0;
  std::vector<uint8_t> bytes;  // rows * cols * 2: character, attribute

  uint8_t ch(int r, int c) const { return bytes[(r * cols + c) * 2]; }
  uint8_t attr(int r, int c) const { return bytes[(r * cols + c) * 2 + 1]; }
  void set(int r, int c, uint8_t ch, uint8_t at) {
    bytes[(r * cols + c) * 2] = ch;
    bytes[(r * cols + c) * 2 + 1] = at;
  }
};

inline bool Unstorable(uint8_t b) { return b == 0x0D || b == 0x1A; }

// The block string of the cells (no checks).
std::string EncodeBlock(const Cells& cells);
// The cells of a block string; throws ToolError(file, line) when it is shorter than it says.
Cells DecodeBlock(const std::string& block, const std::string& file, int line);

// A block of this size has an unstorable byte in its header (14 rows, 14 or 27 columns).
bool SizeUnstorable(int rows, int cols);

// A cell holding 0Dh or 1Ah; row and col are 0-based within the cells.
struct BadCell {
  int row;
  int col;
  bool in_attr;  // false: the character
  uint8_t value;
};
std::vector<BadCell> FindUnstorable(const Cells& cells);

// Replaces every unstorable byte by the nearest look-alike (a glyph that looks the same, or
// the nearest colour that keeps the cell's look); returns one note per change, with the
// position offset by (row0, col0) so it names the place in the source picture.
std::vector<std::string> FixUnstorable(Cells& cells, int row0 = 0, int col0 = 0);

}  // namespace packtool
