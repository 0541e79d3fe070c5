/*
 * Turns a PSF console font into 256 glyphs of one byte a row. load_psf gathers the whole
 * decompressed file in memory and hands it to parse_psf, which brings either version's header down
 * to the same four values, checks them together and only then copies the glyphs. On failure the
 * caller's font is left as it was and why holds the reason.
 */
#include "platform/font/psf_font.h"

#include <zlib.h>

namespace pc {

bool parse_psf(std::string_view data, PsfFont& font, std::string& why) {
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(data[i]); };
  auto u32 = [&](size_t i) { return u8(i) | u8(i + 1) << 8 | u8(i + 2) << 16 | uint32_t(u8(i + 3)) << 24; };
  size_t offset, count, bytes_per;
  int height;
  if (data.size() >= 4 && u8(0) == 0x36 && u8(1) == 0x04) {
    height = u8(3);
    offset = 4;
    count = (u8(2) & 1) ? 512 : 256;
    bytes_per = static_cast<size_t>(height);
  } else if (data.size() >= 32 && u32(0) == 0x864AB572u) {
    offset = u32(8);
    count = u32(16);
    bytes_per = u32(20);
    height = static_cast<int>(u32(24));
    if (u32(28) != 8) {
      why = "font is not 8 pixels wide";
      return false;
    }
  } else {
    why = "not a PSF font";
    return false;
  }
  // The offset is compared before the subtraction, which would otherwise wrap round in size_t. A
  // 16-row font needs 256 * 16 = 4096 bytes after its header.
  if (height < 1 || count < 256 || offset > data.size() || data.size() - offset < 256 * bytes_per) {
    why = "font holds fewer than 256 glyphs";
    return false;
  }
  if (bytes_per != static_cast<size_t>(height)) {
    why = "unexpected glyph size";
    return false;
  }
  font.height = height;
  font.glyphs.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                     data.begin() + static_cast<std::ptrdiff_t>(offset + 256 * bytes_per));
  return true;
}

bool load_psf(const std::string& path, PsfFont& font, std::string& why) {
  // gzopen reads uncompressed files as they are, too.
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    why = "cannot open font";
    return false;
  }
  std::string data;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  gzclose(f);
  // n still holds gzread's last result: 0 at the end of the file, negative on an error.
  if (n < 0) {
    why = "cannot read font";
    return false;
  }
  return parse_psf(data, font, why);
}

}  // namespace pc
