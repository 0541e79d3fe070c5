/*
 * Checks parse_psf on fonts built in memory, so no font file is needed. Two builders give a good
 * font of each version, with known bytes in the glyphs. One test reads those bytes back; the other
 * damages copies and expects the exact message of each refusal.
 */
#include "platform/font/psf_font.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

std::string le(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

std::string v1_font() {
  // The length 4 is given because the third byte is 0 and would end a C string there.
  std::string f = std::string("\x36\x04\x00\x10", 4) + std::string(256 * 16, '\0');
  // Row 3 of glyph 41h after the 4-byte header: byte 4 + 65 * 16 + 3 = 1047.
  f[4 + 0x41 * 16 + 3] = '\x18';
  return f;
}
std::string v2_font() {
  return le(0x864AB572u) + le(0) + le(32) + le(0) + le(256) + le(16) + le(16) + le(8) +
         std::string(4096, '\x81');
}

TEST(PsfFont, ReadsBothVersions) {
  PsfFont f;
  std::string why;
  ASSERT_TRUE(parse_psf(v1_font(), f, why)) << why;
  EXPECT_EQ(f.height, 16);
  EXPECT_EQ(f.glyphs[0x41 * 16 + 3], 0x18);
  ASSERT_TRUE(parse_psf(v2_font(), f, why)) << why;
  EXPECT_EQ(f.glyphs[0xFF * 16 + 15], 0x81);
}

TEST(PsfFont, RefusesWhatIsNotAUsableFont) {
  std::string short_v1 = v1_font().substr(0, 1000);
  std::string wide = v2_font();
  wide[28] = 9;
  std::string lying = v2_font();
  lying[8] = '\x7f';  // header size past the end
  lying[9] = '\x7f';
  std::string odd_glyphs = v2_font();
  // 256 glyphs of 32 bytes ask for 8192 bytes where 4096 follow the header, so the length check
  // refuses the font before the glyph size is compared.
  odd_glyphs[20] = 32;  // 32 bytes a glyph for 16 rows
  struct Case {
    std::string data;
    const char* why;
  } cases[] = {
      {"hello", "not a PSF font"},
      {short_v1, "font holds fewer than 256 glyphs"},
      {wide, "font is not 8 pixels wide"},
      {lying, "font holds fewer than 256 glyphs"},
      {odd_glyphs, "font holds fewer than 256 glyphs"},
  };
  for (const auto& c : cases) {
    PsfFont f;
    std::string why;
    EXPECT_FALSE(parse_psf(c.data, f, why)) << c.why;
    EXPECT_EQ(why, c.why);
  }
}

}  // namespace
}  // namespace pc
