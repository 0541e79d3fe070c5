#pragma once
// A decoded picture as 8-bit RGBA rows, ready for the terminal canvas.
#include <cstdint>
#include <string>
#include <vector>

namespace picview {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// Finds `name` in the current directory as DOS would: the exact name first, then a name
// that differs only in case. Returns the name to open ("" when there is none).
std::string ResolveName(const std::string& name);

// Decodes a picture file. On failure returns false and puts the reason in `error`.
bool LoadPicture(const std::string& path, Picture& out, std::string& error);

}  // namespace picview
