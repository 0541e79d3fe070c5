#pragma once
// A picture of cells as a PNG: the VGA 8x16 font and palette, 8 pixels a column or 9 with
// the VGA's line-graphics rule (C0h-DFh repeat their 8th column), blinking cells in their
// shown phase, iCE colours as bright backgrounds, 24-bit cells in their own colours, square
// pixels or stretched to the DOS screen's aspect.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "glint/cell_picture.h"

namespace glint {

// How the cells become pixels: 8 or 9 pixels a column, and square pixels or the DOS
// screen's tall ones (640 or 720 x 400 shown at 4:3: rows stretched by 1.2 or 1.35).
struct PngLook {
  bool nine = false;
  bool dos_aspect = false;
};

// Pixel rows of a picture `cell_rows` rows high, square or stretched.
int png_height(int cell_rows, PngLook look);

// The pixels, 0xRRGGBB, row by row: cols x 8 (or 9) wide, png_height rows high.
std::vector<uint32_t> picture_pixels(const CellPicture& pic, PngLook look);

// Pictures whose pixel data is at most this many bytes are encoded whole in memory (the
// fast way); larger ones row by row, in little memory.
constexpr size_t kPngInMemoryLimit = size_t{48} << 20;

// Writes the PNG to `path` by the safe replacement (platform/files): a failed write, or a
// signal that ends the program meanwhile, leaves what was there; a symlink named as `path`
// is replaced as a link; a device, FIFO or directory is refused. False with `why` set.
bool write_picture_png(const CellPicture& pic, PngLook look, const std::string& path, std::string& why,
                       size_t in_memory_limit = kPngInMemoryLimit);

}  // namespace glint
