// Snow check switch, the transparent print and the window scrolls.
#include <algorithm>

#include "screenlib/console.h"

namespace screenlib {

void Console::SetSnowCheck(int on) {
  m_.boundary();
  retrace_flag_ = on != 0 ? 0 : 1;
}

void Console::PrintAtOver(const std::string& s, int row, int col, int attr) {
  m_.boundary();
  checkAdapter(false);
  printCells(s, row, col, attr, true);
}

namespace {
void copyCell(pc::VideoMemory& v, int fromRow, int fromCol, int toRow, int toCol) {
  v.put(toRow, toCol, v.ch(fromRow, fromCol), v.attr(fromRow, fromCol));
}
}  // namespace

// The video BIOS scroll: a count of 0, or one reaching the window's height, blanks it.
void Console::ScrollUp(int top, int left, int bottom, int right, int lines, int attr) {
  m_.boundary();
  if (!clipRect(top, left, bottom, right)) return;
  int n = lines & 0xFF;
  int height = bottom - top + 1;
  if (n == 0 || n >= height) n = height;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      if (r + n <= bottom)
        copyCell(m_.screen, r + n - 1, c - 1, r - 1, c - 1);
      else
        m_.screen.put(r - 1, c - 1, ' ', static_cast<uint8_t>(attr));
    }
}

void Console::ScrollDown(int top, int left, int bottom, int right, int lines, int attr) {
  m_.boundary();
  if (!clipRect(top, left, bottom, right)) return;
  int n = lines & 0xFF;
  int height = bottom - top + 1;
  if (n == 0 || n >= height) n = height;
  for (int r = bottom; r >= top; --r)
    for (int c = left; c <= right; ++c) {
      if (r - n >= top)
        copyCell(m_.screen, r - n - 1, c - 1, r - 1, c - 1);
      else
        m_.screen.put(r - 1, c - 1, ' ', static_cast<uint8_t>(attr));
    }
}

// Shifts cells within each row; n of 0 or beyond the width blanks the rows.
void Console::ScrollLeft(int top, int left, int bottom, int right, int n, int attr) {
  m_.boundary();
  checkAdapter(true);
  if (!clipRect(top, left, bottom, right)) return;
  int width = right - left + 1;
  n &= 0xFF;
  if (n == 0 || n > width) n = width;
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right - n; ++c) copyCell(m_.screen, r - 1, c + n - 1, r - 1, c - 1);
    for (int c = right - n + 1; c <= right; ++c) m_.screen.put(r - 1, c - 1, ' ', static_cast<uint8_t>(attr));
  }
}

void Console::ScrollRight(int top, int left, int bottom, int right, int n, int attr) {
  m_.boundary();
  checkAdapter(true);
  if (!clipRect(top, left, bottom, right)) return;
  int width = right - left + 1;
  n &= 0xFF;
  if (n == 0 || n > width) n = width;
  for (int r = top; r <= bottom; ++r) {
    for (int c = right; c >= left + n; --c) copyCell(m_.screen, r - 1, c - n - 1, r - 1, c - 1);
    for (int c = left; c < left + n; ++c) m_.screen.put(r - 1, c - 1, ' ', static_cast<uint8_t>(attr));
  }
}

}  // namespace screenlib
