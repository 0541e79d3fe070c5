#include "modern_picture.h"

#include <algorithm>
#include <cstring>

namespace glint {

void ModernPicture::clear() {
  // Rows below the last one reached may hold a cleared page (J), 25 rows at most.
  int used = std::min(rows + 25, kModernRows);
  std::memset(cells, 0, static_cast<size_t>(used) * kModernRowBytes);
  std::memset(slot, 0, static_cast<size_t>(used) * 80 * sizeof slot[0]);
  colour_count = 1;
  rows = 0;
  drawn_rows = 0;
  ice = false;
  cut_rows = false;
}

}  // namespace glint
