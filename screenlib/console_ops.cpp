// Console operations: cursor, colour pair, text output with the scroll rules, keys.
#include <algorithm>

#include "screenlib/console.h"

namespace screenlib {

namespace {
// The scrolling text area is rows 1-24; row 25 stays put.
constexpr int kScrollRows = 24;
}  // namespace

int Console::cursorRow() const { return m_.screen.cursor_row + 1; }
int Console::cursorCol() const { return m_.screen.cursor_col + 1; }

void Console::SetCursor(int row, int col) {
  m_.boundary();
  m_.screen.cursor_row = std::clamp(row, 1, kRows) - 1;
  m_.screen.cursor_col = std::clamp(col, 1, kColumns) - 1;
  wrap_pending_ = false;
}

void Console::ShowCursor(int visible) {
  m_.boundary();
  m_.screen.cursor_visible = visible != 0;
}

void Console::SetColor(std::optional<int> fg, std::optional<int> bg) {
  m_.boundary();
  if (fg) fg_ = *fg & 0xFF;
  if (bg) bg_ = *bg & 0xFF;
}

void Console::scrollText() {
  uint8_t* mem = m_.screen.data();
  std::copy(mem + pc::VideoMemory::kRowBytes, mem + kScrollRows * pc::VideoMemory::kRowBytes, mem);
  uint8_t a = static_cast<uint8_t>(MakeAttr(fg_, bg_));
  for (int c = 0; c < kColumns; ++c) m_.screen.put(kScrollRows - 1, c, ' ', a);
}

void Console::putGlyph(uint8_t c) {
  auto& s = m_.screen;
  if (wrap_pending_) {
    scrollText();
    s.cursor_row = kScrollRows - 1;
    s.cursor_col = 0;
    wrap_pending_ = false;
  }
  s.put(s.cursor_row, s.cursor_col, c, static_cast<uint8_t>(MakeAttr(fg_, bg_)));
  if (s.cursor_col < kColumns - 1) {
    ++s.cursor_col;
  } else if (s.cursor_row < kScrollRows - 1) {
    ++s.cursor_row;
    s.cursor_col = 0;
  } else {
    // Rows 24 and 25 wait at column 80; only a further character scrolls.
    wrap_pending_ = true;
  }
}

void Console::WriteText(const std::string& text) {
  m_.boundary();
  // Every byte is a glyph, control codes included: the screen shows them as code page 437.
  for (char c : text) putGlyph(static_cast<uint8_t>(c));
}

void Console::WriteLine(const std::string& text) {
  WriteText(text);
  auto& s = m_.screen;
  if (s.cursor_row < kScrollRows - 1) {
    ++s.cursor_row;
  } else {
    scrollText();
    s.cursor_row = kScrollRows - 1;
  }
  s.cursor_col = 0;
  wrap_pending_ = false;
}

std::string Console::ReadKey() { return m_.read_key(); }

void Console::ClearScreen() {
  m_.boundary();
  uint8_t a = static_cast<uint8_t>(MakeAttr(fg_, bg_));
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) m_.screen.put(r, c, ' ', a);
  m_.screen.cursor_row = 0;
  m_.screen.cursor_col = 0;
  wrap_pending_ = false;
}

}  // namespace screenlib
