#pragma once
// Rows of screentest's screen as the VGA draws them, for the tests of the screens that show
// it (the window, the browser page): the glyph table with the frames beside it, and the
// colour grid.
#include <string>
#include <vector>

#include "platform/vga_term/vga_reference.h"

namespace e2e {

struct ReferenceRow {
  int row, col;
  std::vector<qwin::reference::TextCell> cells;
  std::string what;
};

inline std::vector<qwin::reference::TextCell> operator+(std::vector<qwin::reference::TextCell> a,
                                                        const std::vector<qwin::reference::TextCell>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A row of screentest's glyph table: its label, then 16 glyphs a column apart.
inline std::vector<qwin::reference::TextCell> glyph_row(int high) {
  std::vector<qwin::reference::TextCell> row = {{static_cast<uint8_t>("0123456789ABCDEF"[high]), 0x0E},
                                                {' ', 7}};
  for (int i = 0; i < 16; ++i) {
    row.push_back({' ', 7});
    row.push_back({static_cast<uint8_t>(high * 16 + i), 7});
  }
  return row;
}

inline std::vector<ReferenceRow> screentest_rows() {
  using qwin::reference::text;
  // Control-code glyphs and one row of the steady colour grid (blue background).
  std::vector<qwin::reference::TextCell> grid = {{'1', 0x0E}, {' ', 7}};
  for (int fg = 0; fg < 16; ++fg)
    grid.push_back({static_cast<uint8_t>("0123456789ABCDEF"[fg]), static_cast<uint8_t>(0x10 | fg)});
  return {
      // Box characters, whose lines must run through the 9th column; the frames beside them.
      {14, 0,
       glyph_row(0xC) + text("  ", 7) +
           text("\xCC\xCD\xCD\xCE\xCD\xCD\xB9 \xC3\xC4\xC4\xC5\xC4\xC4\xB4 \xC6\xCD\xD8\xCD\xB5", 0x0B) +
           text(std::string(23, ' '), 7),
       "glyph row C0h-CFh and a frame row"},
      {16, 0,
       glyph_row(0xE) + text("  ", 7) +
           text("\xC8\xCD\xCD\xCA\xCD\xCD\xBC \xC0\xC4\xC4\xC1\xC4\xC4\xD9 \xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF",
                0x0B),
       "block and shade characters"},
      {3, 0, glyph_row(1) + text("  ", 7) + grid, "control-code glyphs and colours on blue"},
      {18, 36, text("Colour output: 24-bit", 7), "24-bit colour found"},
  };
}

}  // namespace e2e
