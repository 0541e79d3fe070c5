#pragma once
// What a PCX header may claim before a reader believes it: the picture viewer and the pack
// tool refuse the same pictures. Far beyond any picture of the pack, well below what would
// exhaust memory; checked before anything is decoded, since a few hundred bytes of run
// lengths can claim gigabytes.
#include <cstdint>

namespace pc {

constexpr int kMaxPcxSide = 8192;
constexpr int64_t kMaxPcxPixels = 4096 * 4096;

// From the header's window (xmax before xmin gives a width of 0 or less).
constexpr bool pcx_size_fits(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxPcxSide && height <= kMaxPcxSide &&
         static_cast<int64_t>(width) * height <= kMaxPcxPixels;
}

// The fewest bytes a scan line (of one plane) holds the width in.
constexpr int pcx_min_line_bytes(int width, int bits_per_pixel) { return (width * bits_per_pixel + 7) / 8; }

}  // namespace pc
