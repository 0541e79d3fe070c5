/*
 * Works out the picture's rectangle in two steps: the width sets a first whole scale, which is
 * lowered until the shown height fits too, and the result is centred.
 */
#include "qwin/layout.h"

#include <algorithm>
#include <cmath>

namespace qwin {

int shown_height(int w, int picture_w, int picture_h, bool aspect_4_3) {
  // Adding 2 rounds to the nearest: 720 wide gives 540 high. Otherwise the division comes first,
  // which is exact only for whole multiples of picture_w.
  return aspect_4_3 ? (w * 3 + 2) / 4 : w / picture_w * picture_h;
}

int scale_for(int area_w, int area_h, int picture_w, int picture_h, bool aspect_4_3) {
  if (picture_w <= 0 || picture_h <= 0) return 1;
  int s = area_w / picture_w;
  while (s > 1 && shown_height(s * picture_w, picture_w, picture_h, aspect_4_3) > area_h) --s;
  return std::max(s, 1);
}

Rect fit_picture(int window_w, int window_h, int picture_w, int picture_h, bool aspect_4_3) {
  if (window_w <= 0 || window_h <= 0 || picture_w <= 0 || picture_h <= 0) return {};
  int s = scale_for(window_w, window_h, picture_w, picture_h, aspect_4_3);
  int w = s * picture_w;
  int h = shown_height(w, picture_w, picture_h, aspect_4_3);
  // Only reached at scale 1. For 720 x 400 in 600 x 400 the width is held to 600 and the height
  // becomes 333.
  if (w > window_w || h > window_h) {
    // Smaller than one pixel a pixel: shrink to fit, keeping the shape.
    double ratio = static_cast<double>(h) / w;
    w = std::min(window_w, static_cast<int>(window_h / ratio));
    h = std::min(window_h, static_cast<int>(std::lround(w * ratio)));
  }
  return {(window_w - w) / 2, (window_h - h) / 2, w, h};
}

}  // namespace qwin
