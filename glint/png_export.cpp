#include "glint/png_export.h"

#include <libdeflate.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "glint/png_deflate.h"
#include "platform/files/safe_replace.h"
#include "platform/font/vga_font.h"
#include "platform/picture/cell_raster.h"
#include "platform/picture/vga_palette.h"

namespace glint {
namespace {

constexpr int kGlyphRows = 16;

bool has_true_colour(const CellPicture& pic) {
  if (!pic.slot) return false;
  for (int i = 0; i < pic.rows * pic.cols; ++i)
    if (pic.slot[i]) return true;
  return false;
}

// One row of cells as 16 rows of pixels: 4-bit palette indexes packed two a byte, or RGB.
class RowPainter {
 public:
  RowPainter(const CellPicture& pic, bool nine, bool rgb) : pic_(pic), nine_(nine), rgb_(rgb) {
    width_ = pic.cols * (nine ? 9 : 8);
    stride_ = rgb ? width_ * 3 : (width_ + 1) / 2;
    buf_.assign(static_cast<size_t>(stride_) * kGlyphRows, 0);
  }
  int width() const { return width_; }
  int stride() const { return stride_; }

  const uint8_t* paint(int row) {
    if (!rgb_ && !nine_) return paint_indexed(row);
    std::fill(buf_.begin(), buf_.end(), 0);
    int cw = nine_ ? 9 : 8;
    for (int c = 0; c < pic_.cols; ++c) {
      int i = row * pic_.cols + c;
      uint8_t ch = pic_.cells[i * 2];
      CellColours k = cell_colours(pic_, i);
      pc::raster_cell(pc::kVgaFont8x16, kGlyphRows, ch, nine_, [&](int x, int y, bool on) {
        uint8_t* line = buf_.data() + static_cast<size_t>(y) * stride_;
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
      });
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
    for (int c = 0; c < pic_.cols; ++c) {
      int i = row * pic_.cols + c;
      const uint8_t* glyph = pc::kVgaFont8x16 + pic_.cells[i * 2] * kGlyphRows;
      CellColours k = cell_colours(pic_, i);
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

// The PNG container around compressed pixel rows: signature, header, palette, the data
// in IDAT chunks, end. Each chunk is checked by a CRC of its type and data.
class PngFile {
 public:
  PngFile(std::FILE* f, int width, int height, bool rgb) : f_(f) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    buf_.assign(kSignature, kSignature + 8);
    uint8_t ihdr[13] = {};
    be32(ihdr, static_cast<uint32_t>(width));
    be32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = rgb ? 8 : 4;  // bits a sample
    ihdr[9] = rgb ? 2 : 3;  // RGB, or palette indexes
    chunk("IHDR", ihdr, sizeof ihdr);
    if (!rgb) {
      uint8_t palette[16 * 3];
      for (int i = 0; i < 16; ++i) {
        palette[i * 3] = static_cast<uint8_t>(pc::kVgaPalette[i] >> 16);
        palette[i * 3 + 1] = static_cast<uint8_t>(pc::kVgaPalette[i] >> 8);
        palette[i * 3 + 2] = static_cast<uint8_t>(pc::kVgaPalette[i]);
      }
      chunk("PLTE", palette, sizeof palette);
    }
  }
  void data(const uint8_t* p, size_t n) { chunk("IDAT", p, n); }
  // Writes what is left; false with `why` set when the file would not take it.
  bool end(std::string& why) {
    chunk("IEND", nullptr, 0);
    flush();
    if (failed_) why = std::strerror(errno);
    return !failed_;
  }

 private:
  static void be32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24), at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8), at[3] = static_cast<uint8_t>(v);
  }
  void put32(uint32_t v) {
    uint8_t b[4];
    be32(b, v);
    buf_.insert(buf_.end(), b, b + 4);
  }
  void chunk(const char* type, const uint8_t* p, size_t n) {
    put32(static_cast<uint32_t>(n));
    buf_.insert(buf_.end(), type, type + 4);
    uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, type, 4));
    if (n) crc = static_cast<uint32_t>(libdeflate_crc32(crc, p, n));  // a null buffer restarts the sum
    if (n > kDirect) {
      // Large data goes out from where it is, not through a copy.
      flush();
      if (!failed_ && std::fwrite(p, 1, n, f_) != n) failed_ = true;
    } else if (n) {
      buf_.insert(buf_.end(), p, p + n);
    }
    put32(crc);
  }
  void flush() {
    if (!failed_ && !buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size())
      failed_ = true;
    buf_.clear();
  }

  static constexpr size_t kDirect = 4096;
  std::FILE* f_;
  std::vector<uint8_t> buf_;
  bool failed_ = false;
};

// The 16 pixel rows of cell row `r` as PNG rows, each after its filter byte: none for
// palette indexes (filters do not help them), Sub for RGB, whose runs of equal pixels it
// turns into zeros.
void filtered_rows(RowPainter& painter, int r, bool rgb, uint8_t* to) {
  const size_t line = static_cast<size_t>(painter.stride()) + 1;
  if (r < 0) {  // the blank row an empty file is
    std::memset(to, 0, line * kGlyphRows);
    return;
  }
  const uint8_t* rows = painter.paint(r);
  for (int y = 0; y < kGlyphRows; ++y, to += line) {
    const uint8_t* from = rows + static_cast<size_t>(y) * painter.stride();
    if (!rgb) {
      to[0] = 0;
      std::memcpy(to + 1, from, line - 1);
      continue;
    }
    to[0] = 1;
    for (size_t x = 0; x < line - 1; ++x)
      to[1 + x] = static_cast<uint8_t>(from[x] - (x >= 3 ? from[x - 3] : 0));
  }
}

// The PNG's lines in order, each after its filter byte, when rows are repeated for the DOS
// aspect: output line j shows pixel row j * rows / height, painted a band at a time.
class StretchedLines {
 public:
  StretchedLines(RowPainter& painter, int cell_rows, bool rgb, int height)
      : painter_(painter),
        cell_rows_(cell_rows),
        rgb_(rgb),
        rows_(std::max(cell_rows, 1) * kGlyphRows),
        height_(height),
        line_(static_cast<size_t>(painter.stride()) + 1),
        band_(line_ * kGlyphRows) {}
  size_t line_bytes() const { return line_; }
  void line(int j, uint8_t* to) {
    int y = static_cast<int>(static_cast<int64_t>(j) * rows_ / height_);
    if (y / kGlyphRows != band_row_) {
      band_row_ = y / kGlyphRows;
      filtered_rows(painter_, cell_rows_ > 0 ? band_row_ : -1, rgb_, band_.data());
    }
    std::memcpy(to, band_.data() + static_cast<size_t>(y % kGlyphRows) * line_, line_);
  }

 private:
  RowPainter& painter_;
  int cell_rows_;
  bool rgb_;
  int rows_, height_;
  size_t line_;
  std::vector<uint8_t> band_;
  int band_row_ = -1;
};

// The whole picture in memory, compressed at once in pieces on several cores.
bool encode_whole(PngFile& png, RowPainter& painter, int cell_rows, bool rgb, int height, std::string& why) {
  const size_t band = (static_cast<size_t>(painter.stride()) + 1) * kGlyphRows;
  // Both buffers are left unset: every byte of the first is written, and of the second only
  // what the compressor writes is used, so zeroing them first would cost a page fault and a
  // fill for every page of a large picture.
  const int bands = cell_rows > 0 ? cell_rows : 1;
  const size_t raw_size = (static_cast<size_t>(painter.stride()) + 1) * static_cast<size_t>(height);
  auto raw = std::make_unique_for_overwrite<uint8_t[]>(raw_size);
  if (height == bands * kGlyphRows) {
    if (cell_rows == 0) filtered_rows(painter, -1, rgb, raw.get());
    for (int r = 0; r < cell_rows; ++r)
      filtered_rows(painter, r, rgb, raw.get() + band * static_cast<size_t>(r));
  } else {
    StretchedLines lines(painter, cell_rows, rgb, height);
    for (int j = 0; j < height; ++j) lines.line(j, raw.get() + lines.line_bytes() * static_cast<size_t>(j));
  }
  std::vector<uint8_t> packed;
  if (!png_deflate(raw.get(), raw_size, packed)) {
    why = "cannot compress the picture";
    return false;
  }
  png.data(packed.data(), packed.size());
  return true;
}

// Line by line through zlib, for pictures too large to hold whole: a band of lines and a
// chunk's worth of output in memory at a time.
bool encode_streamed(PngFile& png, RowPainter& painter, int cell_rows, bool rgb, int height,
                     std::string& why) {
  StretchedLines lines(painter, cell_rows, rgb, height);
  const size_t line = lines.line_bytes();
  std::vector<uint8_t> in(line * kGlyphRows), out(1 << 16);
  z_stream z{};
  if (deflateInit(&z, kPngDeflateLevel) != Z_OK) {
    why = "out of memory";
    return false;
  }
  int rc = Z_OK;
  for (int j = 0; j < height && rc == Z_OK;) {
    size_t filled = 0;
    for (; j < height && filled < in.size(); ++j, filled += line) lines.line(j, in.data() + filled);
    bool last = j >= height;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(filled);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_BUF_ERROR) rc = Z_OK;  // nothing to do this time: input used up as the output filled
      if (rc == Z_STREAM_ERROR) break;
      if (size_t n = out.size() - z.avail_out) png.data(out.data(), n);
    } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  if (rc != Z_STREAM_END) {
    why = "cannot compress the picture";
    return false;
  }
  return true;
}

bool encode(std::FILE* f, const CellPicture& pic, PngLook look, size_t in_memory_limit, std::string& why) {
  bool rgb = has_true_colour(pic);
  RowPainter painter(pic, look.nine, rgb);
  int height = png_height(pic.rows, look);
  PngFile png(f, painter.width(), height, rgb);
  size_t raw = (static_cast<size_t>(painter.stride()) + 1) * static_cast<size_t>(height);
  bool ok = raw <= in_memory_limit ? encode_whole(png, painter, pic.rows, rgb, height, why)
                                   : encode_streamed(png, painter, pic.rows, rgb, height, why);
  return ok && png.end(why);
}

}  // namespace

int png_height(int cell_rows, PngLook look) {
  int rows = std::max(cell_rows, 1) * kGlyphRows;
  if (!look.dos_aspect) return rows;
  // 400 rows shown as tall as 4:3 makes of 640 or 720 columns: 480 or 540.
  return look.nine ? (rows * 27 + 10) / 20 : (rows * 6 + 2) / 5;
}

std::vector<uint32_t> picture_pixels(const CellPicture& pic, PngLook look) {
  bool nine = look.nine;
  int cw = nine ? 9 : 8;
  const int width = pic.cols * cw;
  std::vector<uint32_t> px(static_cast<size_t>(width) * pic.rows * kGlyphRows);
  for (int r = 0; r < pic.rows; ++r)
    for (int c = 0; c < pic.cols; ++c) {
      int i = r * pic.cols + c;
      CellColours k = cell_colours(pic, i);
      pc::raster_cell(pc::kVgaFont8x16, kGlyphRows, pic.cells[i * 2], nine, [&](int x, int y, bool on) {
        px[static_cast<size_t>(r * kGlyphRows + y) * width + c * cw + x] = on ? k.fg_rgb : k.bg_rgb;
      });
    }
  if (!look.dos_aspect || pic.rows == 0) return px;
  int rows = pic.rows * kGlyphRows, height = png_height(pic.rows, look);
  std::vector<uint32_t> tall(static_cast<size_t>(width) * height);
  for (int j = 0; j < height; ++j) {
    int y = static_cast<int>(static_cast<int64_t>(j) * rows / height);
    std::copy_n(px.begin() + static_cast<ptrdiff_t>(y) * width, width,
                tall.begin() + static_cast<ptrdiff_t>(j) * width);
  }
  return tall;
}

bool write_picture_png(const CellPicture& pic, PngLook look, const std::string& path, std::string& why,
                       size_t in_memory_limit) {
  // Outlives the stream, which writes from it until it is closed: most pictures leave in one
  // write. Left uninitialised, so only the part a small picture fills is ever touched.
  constexpr size_t kOutBuffer = 1 << 18;
  std::unique_ptr<char[]> out_buf(new char[kOutBuffer]);
  pc::files::Replaced r = pc::files::replace_whole_stream(path, [&](std::FILE* f) {
    std::setvbuf(f, out_buf.get(), _IOFBF, kOutBuffer);
    return encode(f, pic, look, in_memory_limit, why);
  });
  if (!r && why.empty()) why = r.why;
  return static_cast<bool>(r);
}

}  // namespace glint
