// The built-in fonts against the ROM dumps they were made from, and a few glyphs as the
// IBM ROM draws them (where other VGA-like fonts differ: M, the broken bar of |, the small ■).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/font/ttf_cells.h"
#include "platform/font/vga_font.h"

namespace pc {
namespace {

// Reads each dump at its own height with load_ttf_cells and compares it byte for byte with the
// array linked into the program.
TEST(VgaFont, BuiltInFontsAreTheRomDumpsPixelForPixel) {
  struct Case {
    const char* path;
    int height;
    const uint8_t* built_in;
  } cases[] = {{QPACK_VGA_TTF, 16, kVgaFont8x16}, {QPACK_VGA_TTF_8X8, 8, kVgaFont8x8}};
  for (const auto& c : cases) {
    std::vector<uint8_t> file;
    std::string why;
    ASSERT_TRUE(load_ttf_cells(c.path, c.height, file, why)) << c.path << ": " << why;
    // Checked before the loop, which indexes the built-in array by the file's size: 4096 bytes for
    // 16 rows, 2048 for 8.
    ASSERT_EQ(file.size(), 256u * c.height);
    for (size_t i = 0; i < file.size(); ++i)
      ASSERT_EQ(c.built_in[i], file[i]) << c.path << ": byte " << i / c.height << ", row " << i % c.height;
  }
}

// The expected rows are written out here and do not pass through load_ttf_cells, so for these
// glyphs a mistake of the loader cannot hide by being on both sides of the comparison.
TEST(VgaFont, GlyphsAsTheRomHasThem) {
  struct Case {
    const char* what;
    const uint8_t* font;
    int height;
    uint8_t ch;
    // Must hold `height` entries, as the loop below reads that many. C6h is 11000110: two strokes,
    // each two pixels wide.
    std::vector<uint8_t> rows;  // from the top of the cell
  } cases[] = {
      {"M",
       kVgaFont8x16,
       16,
       'M',
       {0, 0, 0xC6, 0xEE, 0xFE, 0xFE, 0xD6, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0}},
      {"| with its gap",
       kVgaFont8x16,
       16,
       '|',
       {0, 0, 0x18, 0x18, 0x18, 0x18, 0, 0x18, 0x18, 0x18, 0x18, 0x18, 0, 0, 0, 0}},
      {"small square",
       kVgaFont8x16,
       16,
       0xFE,
       {0, 0, 0, 0, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0x7C, 0, 0, 0, 0, 0}},
      {"box line", kVgaFont8x16, 16, 0xC4, {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"blank FFh", kVgaFont8x16, 16, 0xFF, std::vector<uint8_t>(16, 0)},
      {"8x8 A", kVgaFont8x8, 8, 'A', {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0}},
      {"8x8 light shade", kVgaFont8x8, 8, 0xB0, {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88}},
      {"8x8 full block", kVgaFont8x8, 8, 0xDB, std::vector<uint8_t>(8, 0xFF)},
  };
  // Glyphs lie back to back, so M (77) in the 8x16 font starts at byte 77 * 16 = 1232.
  for (const auto& c : cases)
    for (int y = 0; y < c.height; ++y)
      EXPECT_EQ(c.font[c.ch * c.height + y], c.rows[y]) << c.what << ", row " << y;
}

// Covers files that do not open as a font and real fonts asked for at the other's height, each
// with its exact message.
TEST(VgaFont, RefusesWhatIsNotAFontOfThatSize) {
  std::string junk =
      (std::filesystem::temp_directory_path() / ("vga-font-junk-" + std::to_string(getpid()))).string();
  // The unnamed stream is destroyed at the end of the statement, so the text is written and the
  // file closed before the loader opens it.
  std::ofstream(junk) << "not a font";
  struct Case {
    std::string path;
    int height;
    const char* why;
  } cases[] = {
      {"/nonexistent/font.ttf", 16, "cannot read the font"},
      {junk, 16, "cannot read the font"},
      {QPACK_VGA_TTF, 8, "not a font of 8 x 8 cells"},
      {QPACK_VGA_TTF_8X8, 16, "not a font of 8 x 16 cells"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> glyphs;
    std::string why;
    EXPECT_FALSE(load_ttf_cells(c.path, c.height, glyphs, why)) << c.path;
    EXPECT_EQ(why, c.why) << c.path;
  }
  // Reached even after a mismatch, because the loop uses EXPECT; a failed ASSERT would return and
  // leave the file behind.
  std::remove(junk.c_str());
}

}  // namespace
}  // namespace pc
