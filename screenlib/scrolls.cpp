// Snow check switch, the transparent print and the window scrolls.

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
// Moves the window's contents so that cell (r, c) takes the old cell (r + dr, c + dc);
// cells whose source lies outside the window become blanks in attr. The walk runs away
// from the sources so that none is overwritten before it is read.
void shiftWindow(pc::VideoMemory& v, int top, int left, int bottom, int right, int dr, int dc, int attr) {
  int r0 = dr >= 0 ? top : bottom, r1 = dr >= 0 ? bottom + 1 : top - 1, rs = dr >= 0 ? 1 : -1;
  int c0 = dc >= 0 ? left : right, c1 = dc >= 0 ? right + 1 : left - 1, cs = dc >= 0 ? 1 : -1;
  for (int r = r0; r != r1; r += rs)
    for (int c = c0; c != c1; c += cs) {
      int fr = r + dr, fc = c + dc;
      if (fr >= top && fr <= bottom && fc >= left && fc <= right)
        v.put(r - 1, c - 1, v.ch(fr - 1, fc - 1), v.attr(fr - 1, fc - 1));
      else
        v.put(r - 1, c - 1, ' ', static_cast<uint8_t>(attr));
    }
}

// A count of 0 or of the whole size (or more) blanks the window.
int countOrAll(int n, int size) {
  if (n >= size) return size;
  n &= 0xFF;
  return n == 0 || n > size ? size : n;
}
}  // namespace

// The video BIOS scroll service.
void Console::ScrollUp(int top, int left, int bottom, int right, int lines, int attr) {
  m_.boundary();
  if (!clipRect(top, left, bottom, right)) return;
  shiftWindow(m_.screen, top, left, bottom, right, countOrAll(lines, bottom - top + 1), 0, attr);
}

void Console::ScrollDown(int top, int left, int bottom, int right, int lines, int attr) {
  m_.boundary();
  if (!clipRect(top, left, bottom, right)) return;
  shiftWindow(m_.screen, top, left, bottom, right, -countOrAll(lines, bottom - top + 1), 0, attr);
}

// Shifts cells within each row, straight in screen memory without retrace waits.
void Console::ScrollLeft(int top, int left, int bottom, int right, int n, int attr) {
  m_.boundary();
  checkAdapter(true);
  if (!clipRect(top, left, bottom, right)) return;
  shiftWindow(m_.screen, top, left, bottom, right, 0, countOrAll(n, right - left + 1), attr);
}

void Console::ScrollRight(int top, int left, int bottom, int right, int n, int attr) {
  m_.boundary();
  checkAdapter(true);
  if (!clipRect(top, left, bottom, right)) return;
  shiftWindow(m_.screen, top, left, bottom, right, 0, -countOrAll(n, right - left + 1), attr);
}

}  // namespace screenlib
