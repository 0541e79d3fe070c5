/*
 * Draws an ANSI text on an emulated console and copies the screen, so that a picture is judged by
 * what the console shows and not by its bytes. RenderAnsi fills a 25x80 grid, MeasureWritten finds
 * how far the drawing reaches from an origin, and Cut takes a rectangle out of the grid. Origins
 * count from 1, cells from 0, hence the many minus ones.
 */
#include "pack/packtool/ansi_render.h"

#include <algorithm>

#include "platform/screen/video_memory.h"
#include "platform/dos/ansi_console.h"

namespace packtool {

Rendered RenderAnsi(const std::string& source) {
  std::string bytes = source.substr(0, source.find('\x1A'));
  pc::VideoMemory vm;  // a cleared 80x25 screen, blank in 07h
  pc::dos::ConsoleState state;
  pc::dos::AnsiConsole console(vm, state);
  console.write(bytes);
  Rendered r;
  r.screen.rows = 25;
  r.screen.cols = 80;
  r.screen.bytes.resize(25 * 80 * 2);
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) r.screen.set(row, col, vm.ch(row, col), vm.attr(row, col));
  }
  return r;
}

void MeasureWritten(const Rendered& r, int row, int col, int& rows, int& cols) {
  rows = 1;
  cols = 1;
  for (int y = row - 1; y < 25; ++y) {
    for (int x = col - 1; x < 80; ++x) {
      uint8_t ch = r.screen.ch(y, x);
      if ((ch == ' ' || ch == 0) && r.screen.attr(y, x) == 0x07) continue;
      // With origin row 3, a last drawn cell at y = 5 gives 5 - 2 + 1 = 4 rows.
      rows = std::max(rows, y - (row - 1) + 1);
      cols = std::max(cols, x - (col - 1) + 1);
    }
  }
}

Cells Cut(const Rendered& r, int row, int col, int rows, int cols) {
  Cells c;
  c.rows = rows;
  c.cols = cols;
  c.bytes.resize(static_cast<size_t>(rows) * cols * 2);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      c.set(y, x, r.screen.ch(row - 1 + y, col - 1 + x), r.screen.attr(row - 1 + y, col - 1 + x));
    }
  }
  return c;
}

}  // namespace packtool
