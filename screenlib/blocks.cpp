// Screen blocks: a rectangle of cells behind two size bytes (rows - 1, columns - 1).
#include "screenlib/console.h"

namespace screenlib {

std::string Console::GetBlock(int top, int left, int bottom, int right) {
  m_.boundary();
  // Each size byte holds a count minus one, so a span of 255 (256 rows or columns) is the largest
  // that fits.
  if (bottom < top || right < left || bottom - top > 255 || right - left > 255)
    throw pc::RuntimeError(pc::err::kIllegalFunction, "GetBlock: bad rectangle");
  std::string cells(RectBytes(top, left, bottom, right), ' ');
  GetRect(cells, top, left, bottom, right);
  return std::string{static_cast<char>(bottom - top), static_cast<char>(right - left)} + cells;
}

void Console::PutBlock(const std::string& block, int row, int col) {
  m_.boundary();
  if (block.size() < 2) throw pc::RuntimeError(pc::err::kIllegalFunction, "PutBlock: block too short");
  // The unsigned cast keeps size bytes above 127 from turning negative.
  int rows = static_cast<uint8_t>(block[0]) + 1;
  int cols = static_cast<uint8_t>(block[1]) + 1;
  // Runs before any drawing, so a rejected block leaves the screen untouched. Size bytes 1 and 47
  // claim 2 x 48 cells, hence 194 bytes.
  if (block.size() < 2 + static_cast<size_t>(rows) * cols * 2)
    throw pc::RuntimeError(pc::err::kIllegalFunction, "PutBlock: block holds fewer cells than it claims");
  checkAdapter(true);
  putRect(reinterpret_cast<const uint8_t*>(block.data()) + 2, block.size() - 2, row, col, row + rows - 1,
          col + cols - 1);
}

}  // namespace screenlib
