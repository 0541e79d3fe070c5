/*
 * Turns the screen blocks of a data file into something a person can look at. ReadBlocks cuts the
 * file into lines and decodes each into a ShownBlock; that list goes either to BlocksAsAnsi, which
 * gives terminal text, or to RenderBlocks, which draws it with a Font into an Image for WritePng.
 * ReadPng returns the same packed RGB layout. The functions share no state, and file or PNG
 * trouble reaches the caller as a ToolError.
 */
#include "pack/packtool/show.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/font/psf_font.h"
#include "platform/font/vga_font.h"
#include "platform/picture/cell_raster.h"
#include "pack/packtool/palette.h"
#include "platform/cp437/cp437.h"
#include "platform/dos/line_reader.h"
#include "pack/packtool/tool_error.h"

namespace packtool {

namespace {

// Lines by DOS rules (CR ends a line, an LF after it is skipped, Ctrl-Z ends the file).
std::vector<std::string> DosLines(const std::string& bytes) {
  std::vector<std::string> lines;
  pc::dos::LineReader reader(bytes);
  while (!reader.eof()) lines.push_back(reader.read_line());
  return lines;
}

}  // namespace

std::vector<ShownBlock> ReadBlocks(const std::string& path) {
  std::vector<std::string> lines = DosLines(ReadFile(path));
  std::vector<ShownBlock> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A line that DecodeBlock rejects ends the whole read with an error naming it; no partial list
    // comes back.
    out.push_back({static_cast<int>(i + 1), DecodeBlock(lines[i], path, static_cast<int>(i + 1))});
  }
  return out;
}

std::string BlocksAsAnsi(const std::vector<ShownBlock>& blocks) {
  std::string out;
  char buf[64];
  for (const auto& b : blocks) {
    std::snprintf(buf, sizeof buf, "line %d: %dx%d\n", b.line, b.cells.rows, b.cells.cols);
    out += buf;
    for (int r = 0; r < b.cells.rows; ++r) {
      // -1 equals no attribute byte, so each row sends its colours afresh after the reset that
      // ended the row before.
      int last = -1;
      for (int c = 0; c < b.cells.cols; ++c) {
        int a = b.cells.attr(r, c);
        if (a != last) {
          // Bits 0-3 are the foreground, 4-6 the background, 7 blinking: 9Eh is colour 14 on
          // colour 1, blinking.
          Rgb f = VgaColour(a & 15), k = VgaColour((a >> 4) & 7);
          // Within a row nothing resets the terminal, so a steady cell after a blinking one needs
          // the explicit 25.
          std::snprintf(buf, sizeof buf, "\x1b[%s38;2;%d;%d;%d;48;2;%d;%d;%dm", (a & 0x80) ? "5;" : "25;",
                        f.r, f.g, f.b, k.r, k.g, k.b);
          out += buf;
          last = a;
        }
        out += pc::cp437_glyph(b.cells.ch(r, c));
      }
      out += "\x1b[0m\n";
    }
  }
  return out;
}

Font LoadPsf(const std::string& path) {
  pc::PsfFont psf;
  std::string why;
  if (!pc::load_psf(path, psf, why)) throw ToolError(path, 0, why);
  return Font{psf.height, std::move(psf.glyphs)};
}

Font VgaFont() { return Font{16, {std::begin(pc::kVgaFont8x16), std::end(pc::kVgaFont8x16)}}; }

Image RenderBlocks(const std::vector<ShownBlock>& blocks, const Font& font) {
  const int gap = blocks.size() > 1 ? 8 : 0;
  Image img;
  for (const auto& b : blocks) {
    img.width = std::max(img.width, b.cells.cols * 8);
    img.height += b.cells.rows * font.height + gap;
  }
  // The loop added a gap after the last block too. Blocks of 25x80 and 5x40 in a 16-row font make
  // 640 x 488 pixels, the second starting at row 408.
  img.height -= gap;
  img.rgb.assign(static_cast<size_t>(img.width) * img.height * 3, 0x20);
  int y0 = 0;
  for (const auto& b : blocks) {
    for (int r = 0; r < b.cells.rows; ++r) {
      for (int c = 0; c < b.cells.cols; ++c) {
        uint8_t ch = b.cells.ch(r, c), a = b.cells.attr(r, c);
        Rgb fg = VgaColour(a & 15), bg = VgaColour((a >> 4) & 7);
        // 8-pixel cells: the 9th column of line graphics does not arise.
        pc::raster_cell(font.glyphs.data(), font.height, ch, false, [&](int gx, int gy, bool on) {
          Rgb p = on ? fg : bg;
          size_t o = (static_cast<size_t>(y0 + r * font.height + gy) * img.width + c * 8 + gx) * 3;
          img.rgb[o] = p.r;
          img.rgb[o + 1] = p.g;
          img.rgb[o + 2] = p.b;
        });
      }
    }
    y0 += b.cells.rows * font.height + gap;
  }
  return img;
}

void WritePng(const std::string& path, const Image& image) {
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  pi.width = static_cast<png_uint_32>(image.width);
  pi.height = static_cast<png_uint_32>(image.height);
  pi.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size; the second one writes. The row stride of 0
  // means rows without padding, as Image keeps them.
  if (!png_image_write_to_memory(&pi, nullptr, &size, 0, image.rgb.data(), 0, nullptr)) {
    throw ToolError(path, 0, std::string("cannot encode PNG: ") + pi.message);
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&pi, bytes.data(), &size, 0, image.rgb.data(), 0, nullptr)) {
    throw ToolError(path, 0, std::string("cannot encode PNG: ") + pi.message);
  }
  bytes.resize(size);
  // Written only once the encoding has succeeded, so a failure above leaves an existing file
  // alone.
  WriteFile(path, bytes);
}

Image ReadPng(const std::string& path) {
  std::string bytes = ReadFile(path);
  png_image pi;
  std::memset(&pi, 0, sizeof pi);
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&pi, bytes.data(), bytes.size())) {
    throw ToolError(path, 0, std::string("not a PNG picture: ") + pi.message);
  }
  // Asks libpng to convert whatever the file holds to 8-bit RGB. It must be set before
  // PNG_IMAGE_SIZE, which computes the buffer size from it.
  pi.format = PNG_FORMAT_RGB;
  Image img;
  img.width = static_cast<int>(pi.width);
  img.height = static_cast<int>(pi.height);
  img.rgb.resize(PNG_IMAGE_SIZE(pi));
  // libpng still reads from bytes here, so that string must live until this call. Transparent
  // pixels are blended onto the zeroed buffer, that is, onto black.
  if (!png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr)) {
    throw ToolError(path, 0, std::string("cannot decode PNG: ") + pi.message);
  }
  return img;
}

}  // namespace packtool
