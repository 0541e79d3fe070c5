#include "glint/modern_picture.h"

#include <algorithm>
#include <cstring>

namespace glint {

void ModernPicture::clear() {
  // Rows below the last one reached may hold a cleared page (J), 25 rows at most.
  size_t used = static_cast<size_t>(std::min(rows + 25, kModernRows)) * static_cast<size_t>(cols);
  std::memset(cells, 0, used * 2);
  std::memset(slot, 0, used * sizeof slot[0]);
  cols = 80;
  colour_count = 1;
  rows = 0;
  drawn_rows = 0;
  ice = false;
  cut_rows = false;
}

}  // namespace glint
