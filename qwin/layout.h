#pragma once
// Where the cell picture goes in the window: the largest whole multiple of its size that
// fits, centred on black; with the 4:3 option the height is stretched to three quarters of
// the width, as a VGA monitor showed 720 x 400. A window smaller than the picture shrinks it.
namespace qwin {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

Rect fit_picture(int window_w, int window_h, int picture_w, int picture_h, bool aspect_4_3);

// The height a picture drawn w pixels wide is shown at (w a whole multiple of its width).
int shown_height(int w, int picture_w, int picture_h, bool aspect_4_3);

// The whole-number scale at which the picture fits in the given area (at least 1).
int scale_for(int area_w, int area_h, int picture_w, int picture_h, bool aspect_4_3);

}  // namespace qwin
