#pragma once
// The menu's full screen: logo, the frame with its two list boxes, and the credits.
#include <array>
#include <cstdint>

namespace glint {

extern const std::array<uint8_t, 4000> menu_picture;

}  // namespace glint
