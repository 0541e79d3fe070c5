#pragma once
// PCX pictures: 256 colours (one 8-bit plane, palette at the end) or 16 colours (four bit
// planes, palette in the header), run-length encoded; from a PNG or a generated picture.
#include <string>
#include <vector>

#include "pack/packtool/palette.h"
#include "pack/packtool/show.h"

namespace packtool {

struct Indexed {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // palette indexes, row by row
  std::vector<Rgb> palette;     // at most 256 (or 16) colours
};

// Reduces a picture to at most `colours` colours: exactly when it has no more, otherwise by
// median cut and nearest colour.
Indexed Quantize(const Image& image, int colours);

// The PCX file of the picture; `colours` is 256 or 16 (the palette must not hold more).
std::string EncodePcx(const Indexed& image, int colours);

// Decodes what EncodePcx writes (either depth) back into an RGB picture; throws ToolError,
// also for sizes beyond 8192 on a side or 4096 x 4096 pixels in all, and for scan lines
// shorter than the picture is wide.
Image DecodePcx(const std::string& bytes, const std::string& name);

// The pictures the tool can draw by itself, by name ("dusk": a 320x200 evening landscape).
Image GeneratePicture(const std::string& name);

}  // namespace packtool
