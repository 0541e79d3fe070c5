/*
 * Blanks the shown screen on a mode change or clear, and reads it back as coloured cells or a
 * row's raw bytes.
 */
#include "platform/screen/video_memory.h"

#include <string>

namespace pc {

void VideoMemory::set_mode(int rows) {
  // Must precede clear(), which blanks only rows_ * 80 cells; any value but 50 gives 25.
  rows_ = rows == 50 ? 50 : 25;
  clear(0x07);
  cursor_row = 0;
  cursor_col = 0;
  cursor_visible = true;
}

void VideoMemory::clear(uint8_t a) {
  true_colour.clear();
  for (int i = 0; i < rows_ * kColumns; ++i) {
    bytes_[i * 2] = 0x20;
    bytes_[i * 2 + 1] = a;
  }
}

std::vector<VideoMemory::TrueColourCell> VideoMemory::TrueColourPlane::cells() const {
  std::vector<TrueColourCell> out;
  // While count_ is 0, cells_ may still be unallocated, so it is not indexed; i = 85 gives row 1,
  // column 5.
  for (int i = 0; count_ > 0 && i < kCells; ++i)
    if (uint64_t e = cells_[static_cast<size_t>(i)])
      out.push_back({i / kColumns, i % kColumns, static_cast<uint32_t>(e >> 32) & 0xFFFFFF,
                     static_cast<uint32_t>(e) & 0xFFFFFF});
  return out;
}

std::string VideoMemory::row_text(int row) const {
  std::string s;
  for (int c = 0; c < kColumns; ++c) s += static_cast<char>(ch(row, c));
  return s;
}

}  // namespace pc
