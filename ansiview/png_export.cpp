#include "png_export.h"

#include <png.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "font/vga_font.h"
#include "terminal/colours.h"

namespace glint {
namespace {

constexpr int kGlyphRows = 16;

bool line_graphic(uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

// The glyph row as the 8 or 9 pixels a column shows; bit 8 is the leftmost.
unsigned glyph_bits(uint8_t ch, int y, bool nine) {
  unsigned bits = pc::kVgaFont8x16[ch * kGlyphRows + y];
  if (!nine) return bits;
  return bits << 1 | (line_graphic(ch) ? (bits & 1) : 0);
}

struct CellColours {
  int fg, bg;  // palette indexes, or -1 when 24-bit
  uint32_t fg_rgb, bg_rgb;
};

CellColours colours_of(const CellPicture& pic, int i) {
  uint8_t a = pic.cells[i * 2 + 1];
  CellColours c{a & 15, (a >> 4 & 7) + (pic.ice && (a & 0x80) ? 8 : 0), 0, 0};
  c.fg_rgb = pc::kVgaPalette[c.fg];
  c.bg_rgb = pc::kVgaPalette[c.bg];
  if (pic.slot && pic.slot[i]) {
    const RgbPair& p = pic.colours[pic.slot[i]];
    if (p.fg != kNoRgb) c.fg_rgb = p.fg, c.fg = -1;
    if (p.bg != kNoRgb) c.bg_rgb = p.bg, c.bg = -1;
  }
  return c;
}

bool has_true_colour(const CellPicture& pic) {
  if (!pic.slot) return false;
  for (int i = 0; i < pic.rows * 80; ++i)
    if (pic.slot[i]) return true;
  return false;
}

// One row of cells as 16 rows of pixels: 4-bit palette indexes packed two a byte, or RGB.
class RowPainter {
 public:
  RowPainter(const CellPicture& pic, bool nine, bool rgb) : pic_(pic), nine_(nine), rgb_(rgb) {
    width_ = 80 * (nine ? 9 : 8);
    stride_ = rgb ? width_ * 3 : (width_ + 1) / 2;
    buf_.assign(static_cast<size_t>(stride_) * kGlyphRows, 0);
  }
  int width() const { return width_; }
  int stride() const { return stride_; }

  const uint8_t* paint(int row) {
    if (!rgb_ && !nine_) return paint_indexed(row);
    std::fill(buf_.begin(), buf_.end(), 0);
    int cw = nine_ ? 9 : 8;
    for (int c = 0; c < 80; ++c) {
      int i = row * 80 + c;
      uint8_t ch = pic_.cells[i * 2];
      CellColours k = colours_of(pic_, i);
      for (int y = 0; y < kGlyphRows; ++y) {
        unsigned bits = glyph_bits(ch, y, nine_);
        uint8_t* line = buf_.data() + static_cast<size_t>(y) * stride_;
        for (int x = 0; x < cw; ++x) {
          bool on = bits >> (cw - 1 - x) & 1;
          int px = c * cw + x;
          if (rgb_) {
            uint32_t v = on ? k.fg_rgb : k.bg_rgb;
            line[px * 3] = static_cast<uint8_t>(v >> 16);
            line[px * 3 + 1] = static_cast<uint8_t>(v >> 8);
            line[px * 3 + 2] = static_cast<uint8_t>(v);
          } else {
            int v = on ? k.fg : k.bg;
            line[px / 2] |= static_cast<uint8_t>(px % 2 ? v : v << 4);
          }
        }
      }
    }
    return buf_.data();
  }

 private:
  // The common case, 8 pixels of 4-bit indexes a cell: each glyph row is four bytes, made
  // from a mask of its set pixels.
  const uint8_t* paint_indexed(int row) {
    static const auto kMasks = [] {
      std::array<uint32_t, 256> m{};
      for (int b = 0; b < 256; ++b) {
        uint8_t bytes[4] = {};
        for (int x = 0; x < 8; ++x)
          if (b >> (7 - x) & 1) bytes[x / 2] |= static_cast<uint8_t>(x % 2 ? 0x0F : 0xF0);
        std::memcpy(&m[b], bytes, 4);
      }
      return m;
    }();
    for (int c = 0; c < 80; ++c) {
      int i = row * 80 + c;
      const uint8_t* glyph = pc::kVgaFont8x16 + pic_.cells[i * 2] * kGlyphRows;
      CellColours k = colours_of(pic_, i);
      uint32_t fg = static_cast<uint32_t>(k.fg) * 0x11111111u, bg = static_cast<uint32_t>(k.bg) * 0x11111111u;
      uint8_t* at = buf_.data() + c * 4;
      for (int y = 0; y < kGlyphRows; ++y, at += stride_) {
        uint32_t m = kMasks[glyph[y]];
        uint32_t v = (fg & m) | (bg & ~m);
        std::memcpy(at, &v, 4);
      }
    }
    return buf_.data();
  }

  const CellPicture& pic_;
  bool nine_, rgb_;
  int width_, stride_;
  std::vector<uint8_t> buf_;
};

void on_error(png_structp png, png_const_charp msg) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Returns false with `why` set. libpng reports errors by a long jump, so this frame holds no
// object with a destructor; the painter and the blank row belong to the caller.
bool encode_rows(std::FILE* f, RowPainter& painter, int cell_rows, bool rgb, const uint8_t* blank, std::string& why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, on_error, on_warning);
  if (!png) {
    why = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (why.empty()) why = "cannot write the picture";
    return false;
  }
  png_init_io(png, f);
  // Art compresses well at the fastest level; filters do not help 4-bit indexes.
  png_set_compression_level(png, 1);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_filter(png, 0, rgb ? PNG_FILTER_SUB : PNG_FILTER_NONE);
  int height = (cell_rows > 0 ? cell_rows : 1) * kGlyphRows;
  png_set_IHDR(png, info, static_cast<png_uint_32>(painter.width()), static_cast<png_uint_32>(height), rgb ? 8 : 4,
               rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    palette[i].red = static_cast<png_byte>(pc::kVgaPalette[i] >> 16);
    palette[i].green = static_cast<png_byte>(pc::kVgaPalette[i] >> 8);
    palette[i].blue = static_cast<png_byte>(pc::kVgaPalette[i]);
  }
  if (!rgb) png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  if (cell_rows == 0)  // an empty file is one blank row
    for (int y = 0; y < kGlyphRows; ++y) png_write_row(png, const_cast<uint8_t*>(blank));
  for (int r = 0; r < cell_rows; ++r) {
    const uint8_t* rows = painter.paint(r);
    for (int y = 0; y < kGlyphRows; ++y) png_write_row(png, const_cast<uint8_t*>(rows + static_cast<size_t>(y) * painter.stride()));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool encode(std::FILE* f, const CellPicture& pic, bool nine, std::string& why) {
  bool rgb = has_true_colour(pic);
  RowPainter painter(pic, nine, rgb);
  std::vector<uint8_t> blank(static_cast<size_t>(painter.stride()), 0);
  return encode_rows(f, painter, pic.rows, rgb, blank.data(), why);
}

}  // namespace

std::vector<uint32_t> picture_pixels(const CellPicture& pic, bool nine) {
  int cw = nine ? 9 : 8;
  std::vector<uint32_t> px(static_cast<size_t>(80 * cw) * pic.rows * kGlyphRows);
  for (int r = 0; r < pic.rows; ++r)
    for (int c = 0; c < 80; ++c) {
      int i = r * 80 + c;
      CellColours k = colours_of(pic, i);
      uint8_t ch = pic.cells[i * 2];
      for (int y = 0; y < kGlyphRows; ++y) {
        unsigned bits = glyph_bits(ch, y, nine);
        for (int x = 0; x < cw; ++x)
          px[static_cast<size_t>(r * kGlyphRows + y) * 80 * cw + c * cw + x] = (bits >> (cw - 1 - x) & 1) ? k.fg_rgb : k.bg_rgb;
      }
    }
  return px;
}

bool write_picture_png(const CellPicture& pic, bool nine, const std::string& path, std::string& why) {
  std::filesystem::path target = path;
  std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
  std::string tmp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);  // as a newly created file, not mkstemp's 0600
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    why = std::strerror(errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  bool ok = encode(f, pic, nine, why);
  if (std::fclose(f) != 0 && ok) {
    why = std::strerror(errno);
    ok = false;
  }
  if (ok && std::rename(tmp.c_str(), target.c_str()) != 0) {
    why = std::strerror(errno);
    ok = false;
  }
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace glint
