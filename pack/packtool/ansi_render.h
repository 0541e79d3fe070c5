#pragma once
// Draws an ANSI source the way the console shows it (TYPE on a cleared 80x25 screen) and cuts
// screen blocks out of the result.
#include <string>

#include "pack/packtool/screen_block.h"

namespace packtool {

struct Rendered {
  Cells screen;  // 25 x 80; cells never written are blank in 07h
};

// `bytes` end at the first Ctrl-Z, as TYPE stops there (editors put their record after it).
Rendered RenderAnsi(const std::string& bytes);

// The smallest size, from the 1-based origin (row, col), that holds every cell at or after
// the origin that is not a plain blank (space or NUL in 07h); at least 1 x 1.
void MeasureWritten(const Rendered& r, int row, int col, int& rows, int& cols);

// The rectangle rows x cols at the 1-based origin (row, col) of the rendered screen.
Cells Cut(const Rendered& r, int row, int col, int rows, int cols);

}  // namespace packtool
