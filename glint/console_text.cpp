/*
 * Puts characters into screen cells from the 0-based cursor, which locate sets.
 */
#include "glint/console_text.h"

namespace glint {

void write_text(pc::Machine& m, std::string_view text) {
  auto& s = m.screen;
  for (char c : text) {
    if (s.cursor_col >= pc::VideoMemory::kColumns) break;
    s.put(s.cursor_row, s.cursor_col, static_cast<uint8_t>(c), state.text_attr);
    ++s.cursor_col;
  }
  // Text that reaches the row's end leaves the cursor on the last column, where the next write
  // starts.
  if (s.cursor_col >= pc::VideoMemory::kColumns) s.cursor_col = pc::VideoMemory::kColumns - 1;
}

void locate(pc::Machine& m, int row, int col) {
  m.screen.cursor_row = row - 1;
  m.screen.cursor_col = col - 1;
}

}  // namespace glint
