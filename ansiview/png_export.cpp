#include "ansiview/png_export.h"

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

#include "platform/files/safe_replace.h"
#include "platform/font/vga_font.h"
#include "platform/terminal/colours.h"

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
      CellColours k = cell_colours(pic_, i);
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
    if (!failed_ && !buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed_ = true;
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
    for (size_t x = 0; x < line - 1; ++x) to[1 + x] = static_cast<uint8_t>(from[x] - (x >= 3 ? from[x - 3] : 0));
  }
}

// The whole picture in memory, compressed in one call: libdeflate's fastest level (and its
// checksums) take well under zlib's time for the same work, which is most of an export.
bool encode_whole(PngFile& png, RowPainter& painter, int cell_rows, bool rgb, std::string& why) {
  const size_t band = (static_cast<size_t>(painter.stride()) + 1) * kGlyphRows;
  // Both buffers are left unset: every byte of the first is written, and of the second only
  // what the compressor writes is used, so zeroing them first would cost a page fault and a
  // fill for every page of a large picture.
  const size_t raw_size = band * static_cast<size_t>(cell_rows > 0 ? cell_rows : 1);
  auto raw = std::make_unique_for_overwrite<uint8_t[]>(raw_size);
  if (cell_rows == 0) filtered_rows(painter, -1, rgb, raw.get());
  for (int r = 0; r < cell_rows; ++r) filtered_rows(painter, r, rgb, raw.get() + band * static_cast<size_t>(r));
  libdeflate_compressor* z = libdeflate_alloc_compressor(1);
  if (!z) {
    why = "out of memory";
    return false;
  }
  const size_t bound = libdeflate_zlib_compress_bound(z, raw_size);
  auto packed = std::make_unique_for_overwrite<uint8_t[]>(bound);
  size_t n = libdeflate_zlib_compress(z, raw.get(), raw_size, packed.get(), bound);
  libdeflate_free_compressor(z);
  if (n == 0) {
    why = "cannot compress the picture";
    return false;
  }
  png.data(packed.get(), n);
  return true;
}

// Row by row through zlib, for pictures too large to hold whole: a band of 16 rows and a
// chunk's worth of output in memory at a time.
bool encode_streamed(PngFile& png, RowPainter& painter, int cell_rows, bool rgb, std::string& why) {
  const size_t band = (static_cast<size_t>(painter.stride()) + 1) * kGlyphRows;
  std::vector<uint8_t> in(band), out(1 << 16);
  z_stream z{};
  if (deflateInit(&z, 1) != Z_OK) {
    why = "out of memory";
    return false;
  }
  int rc = Z_OK;
  for (int r = cell_rows > 0 ? 0 : -1; r < std::max(cell_rows, 0) && rc == Z_OK; ++r) {
    filtered_rows(painter, r, rgb, in.data());
    bool last = r + 1 >= cell_rows;
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(band);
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

bool encode(std::FILE* f, const CellPicture& pic, bool nine, size_t in_memory_limit, std::string& why) {
  bool rgb = has_true_colour(pic);
  RowPainter painter(pic, nine, rgb);
  int bands = pic.rows > 0 ? pic.rows : 1;
  PngFile png(f, painter.width(), bands * kGlyphRows, rgb);
  size_t raw = (static_cast<size_t>(painter.stride()) + 1) * kGlyphRows * static_cast<size_t>(bands);
  bool ok = raw <= in_memory_limit ? encode_whole(png, painter, pic.rows, rgb, why) : encode_streamed(png, painter, pic.rows, rgb, why);
  return ok && png.end(why);
}

}  // namespace

std::vector<uint32_t> picture_pixels(const CellPicture& pic, bool nine) {
  int cw = nine ? 9 : 8;
  std::vector<uint32_t> px(static_cast<size_t>(80 * cw) * pic.rows * kGlyphRows);
  for (int r = 0; r < pic.rows; ++r)
    for (int c = 0; c < 80; ++c) {
      int i = r * 80 + c;
      CellColours k = cell_colours(pic, i);
      uint8_t ch = pic.cells[i * 2];
      for (int y = 0; y < kGlyphRows; ++y) {
        unsigned bits = glyph_bits(ch, y, nine);
        for (int x = 0; x < cw; ++x)
          px[static_cast<size_t>(r * kGlyphRows + y) * 80 * cw + c * cw + x] = (bits >> (cw - 1 - x) & 1) ? k.fg_rgb : k.bg_rgb;
      }
    }
  return px;
}

bool write_picture_png(const CellPicture& pic, bool nine, const std::string& path, std::string& why, size_t in_memory_limit) {
  // Outlives the stream, which writes from it until it is closed: most pictures leave in one
  // write. Left uninitialised, so only the part a small picture fills is ever touched.
  constexpr size_t kOutBuffer = 1 << 18;
  std::unique_ptr<char[]> out_buf(new char[kOutBuffer]);
  pc::files::Replaced r = pc::files::replace_whole_stream(path, [&](std::FILE* f) {
    std::setvbuf(f, out_buf.get(), _IOFBF, kOutBuffer);
    return encode(f, pic, nine, in_memory_limit, why);
  });
  if (!r && why.empty()) why = r.why;
  return static_cast<bool>(r);
}

}  // namespace glint
