/*
 * Repacks the 32-bit pixels as RGB bytes and has libpng's simplified API write them to the stream
 * that the file replacement provides.
 */
#include "qwin/png_dump.h"

#include <png.h>
#include <cstring>

#include "platform/files/safe_replace.h"

namespace qwin {

std::string write_png(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  // Negative sizes are turned away before the casts, which would make them huge; a larger pixel
  // buffer is accepted and its tail ignored.
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
    return "no picture";
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i * 3 < rgb.size(); ++i) {
    rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  png_image img;
  // libpng requires the structure zeroed, with the version set, before use.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(width);
  img.height = static_cast<png_uint_32>(height);
  img.format = PNG_FORMAT_RGB;
  pc::files::Replaced r = pc::files::replace_whole_stream(
      path, [&](std::FILE* f) { return png_image_write_to_stdio(&img, f, 0, rgb.data(), 0, nullptr) != 0; });
  // libpng's own message says more, so the replacement's reason is used only when that is empty.
  if (!r) return img.message[0] ? std::string(img.message) : r.why;
  return {};
}

}  // namespace qwin
