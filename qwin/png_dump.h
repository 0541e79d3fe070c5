#pragma once
// The window's picture as a PNG file, for tests and for users who want a screenshot with
// exact pixels. Written beside the target and renamed over it, so a reader never sees half.
#include <cstdint>
#include <string>
#include <vector>

namespace qwin {

// pixels are 0x00RRGGBB, width * height of them. Returns "" or why it failed.
std::string write_png(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

}  // namespace qwin
