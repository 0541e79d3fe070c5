// Direct screen memory helpers: attributes, rectangles, PrintAt and the retrace delays.
#include <algorithm>

#include "screenlib/console.h"

namespace screenlib {

namespace {
// One horizontal retrace period of a 31.5 kHz display, rounded so that 25 make 0.8 ms.
constexpr int64_t kScanLineUs = 32;
}  // namespace

// The programs ran with the text cursor off until a routine shows it (the field editors do),
// so no cursor blinks over menus and pictures.
Console::Console(pc::Machine& m) : m_(m) { m_.screen.cursor_visible = false; }

int Console::MakeAttr(int fg, int bg) { return (fg & 15) | ((bg & 15) << 4) | ((fg & 16) ? 0x80 : 0); }

void Console::SplitAttr(int attr, int& fg, int& bg) {
  fg = (attr & 15) + ((attr & 0x80) ? 16 : 0);
  bg = (attr >> 4) & 7;
}

int Console::RectBytes(int top, int left, int bottom, int right) {
  return (bottom - top + 1) * 2 * (right - left + 1);
}

void Console::RetraceDelay(int n) {
  m_.boundary();
  int64_t rounds = n & 0xFFFF;
  if (rounds == 0) return;
  m_.sleep_until_us(m_.clock.monotonic_us() + rounds * 25 * kScanLineUs);
}

// The first screen routine that finds a monochrome adapter switches the waits off for good.
void Console::checkAdapter(bool monoUnlessColour) {
  uint8_t port = m_.screen.crt_port_low();
  bool mono = monoUnlessColour ? port != 0xD4 : port == 0xB4;
  if (mono) retrace_flag_ = 1;
}

// Each cell access waited for one retrace; the waits of a routine are slept in one go.
void Console::snowWait(int cells) {
  if (retrace_flag_ != 0 || cells <= 0) return;
  m_.sleep_until_us(m_.clock.monotonic_us() + cells * kScanLineUs);
}

bool Console::clipRect(int& top, int& left, int& bottom, int& right) const {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, m_.screen.rows());
  right = std::min(right, kColumns);
  return top <= bottom && left <= right;
}

void Console::RecolorRect(int top, int left, int bottom, int right, int attr) {
  m_.boundary();
  checkAdapter(false);
  if (!clipRect(top, left, bottom, right)) return;
  uint8_t* mem = m_.screen.data();
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      mem[pc::VideoMemory::offset(r - 1, c - 1) + 1] = static_cast<uint8_t>(attr);
  snowWait((bottom - top + 1) * (right - left + 1));
}

namespace {
// Visits the rectangle's cells that are on the screen and whose two bytes lie within a
// string of n bytes (row by row, 2 x width bytes a row); returns how many it visited.
template <class F>
int eachCell(int shownRows, size_t n, int top, int left, int bottom, int right, F visit) {
  int width = right - left + 1;
  if (width <= 0 || bottom < top) return 0;
  int cells = 0;
  for (int r = std::max(top, 1); r <= std::min(bottom, shownRows); ++r)
    for (int c = std::max(left, 1); c <= std::min(right, Console::kColumns); ++c) {
      size_t i = (static_cast<size_t>(r - top) * width + (c - left)) * 2;
      if (i + 2 > n) return cells;
      visit(r - 1, c - 1, i);
      ++cells;
    }
  return cells;
}
}  // namespace

void Console::GetRect(std::string& buf, int top, int left, int bottom, int right) {
  m_.boundary();
  checkAdapter(true);
  auto& v = m_.screen;
  snowWait(eachCell(v.rows(), buf.size(), top, left, bottom, right, [&](int r, int c, size_t i) {
    buf[i] = static_cast<char>(v.ch(r, c));
    buf[i + 1] = static_cast<char>(v.attr(r, c));
  }));
}

void Console::putRect(const uint8_t* p, size_t n, int top, int left, int bottom, int right) {
  auto& v = m_.screen;
  snowWait(eachCell(v.rows(), n, top, left, bottom, right,
                    [&](int r, int c, size_t i) { v.put(r, c, p[i], p[i + 1]); }));
}

void Console::PutRect(const std::string& buf, int top, int left, int bottom, int right) {
  m_.boundary();
  checkAdapter(true);
  putRect(reinterpret_cast<const uint8_t*>(buf.data()), buf.size(), top, left, bottom, right);
}

// Consecutive cells from (row, col) over the shown screen; `transparent` skips blanks.
void Console::printCells(const std::string& s, int row, int col, int attr, bool transparent) {
  long start = static_cast<long>(row - 1) * m_.screen.bios_columns() + (col - 1);
  long end = static_cast<long>(m_.screen.rows()) * kColumns;
  int cells = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    long cell = start + static_cast<long>(i);
    if (cell < 0) continue;
    if (cell >= end) break;
    if (transparent && s[i] == ' ') continue;
    m_.screen.put(cell / kColumns, cell % kColumns, static_cast<uint8_t>(s[i]), static_cast<uint8_t>(attr));
    ++cells;
  }
  snowWait(cells);
}

void Console::PrintAt(const std::string& s, int row, int col, int attr) {
  m_.boundary();
  checkAdapter(false);
  printCells(s, row, col, attr, false);
}

}  // namespace screenlib
