// The page's files: what is served under which name, typed and cached as a browser needs.
#include "serve/web/page_assets.h"

#include <gtest/gtest.h>

#include "serve/web/font_data.h"
#include "platform/vga_term/cell_row.h"

namespace serve::web {
namespace {

TEST(PageAssets, ServesThePageItsScriptFontAndIconOnly) {
  // The name holds markup characters, so the title check below also covers html_escaped().
  PageAssets assets(page_title("groupapp <&>"));
  const Asset* html = assets.find("/");
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->type, "text/html; charset=utf-8");
  EXPECT_EQ(html->cache_control, "no-cache");
  EXPECT_NE(html->body.find("<title>groupapp &lt;&amp;&gt; - [Q] info pack</title>"), std::string::npos);
  // The parts are named by their version, so a browser may keep them for good.
  size_t at = html->body.find("src=\"/page.js?v=");
  ASSERT_NE(at, std::string::npos);
  const Asset* script = assets.find("/page.js");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->type, "text/javascript; charset=utf-8");
  EXPECT_NE(script->cache_control.find("immutable"), std::string::npos);
  EXPECT_NE(script->body.find("/font.bin?v="), std::string::npos);
  EXPECT_EQ(script->body.find("@FONT@"), std::string::npos);
  const Asset* font = assets.find("/font.bin");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->body, font_data());
  ASSERT_NE(assets.find("/icon.svg"), nullptr);
  EXPECT_EQ(assets.find("/icon.svg")->type, "image/svg+xml");
  // find() takes exact keys only: an added slash, an empty path or a query left on finds nothing.
  for (const char* path : {"/index.html", "/../etc/passwd", "/page.js/", "", "/font.bin?v=1"})
    EXPECT_EQ(assets.find(path), nullptr) << path;
  EXPECT_NE(html->etag, script->etag);
}

TEST(FontData, GlyphsAsTheWindowDrawsThem) {
  const std::string& f = font_data();
  const size_t per_width16 = kFontGlyphs * 16 * 2, per_width8 = kFontGlyphs * 8 * 2;
  // 2 bytes for the count, 3 for each font's header, both widths of each font, then the code
  // points and colours: 29752 bytes in all.
  ASSERT_EQ(f.size(), 2u + 3 + 2 * per_width16 + 3 + 2 * per_width8 + 256 * 2 + 16 * 3);
  // Through uint8_t first, or a byte of 80h and above would come out as a huge number where char
  // is signed.
  auto u8 = [&](size_t at) { return static_cast<unsigned>(static_cast<uint8_t>(f[at])); };
  // Each font's height and cursor lines: 13-14 of 16, 6-7 of 8.
  EXPECT_EQ(u8(2), 16u);
  EXPECT_EQ(u8(3), 13u);
  EXPECT_EQ(u8(4), 14u);
  const size_t second = 2 + 3 + 2 * per_width16;
  EXPECT_EQ(u8(second), 8u);
  EXPECT_EQ(u8(second + 1), 6u);
  EXPECT_EQ(u8(second + 2), 7u);
  // font_at is where the font's 3-byte header starts, and the 9-pixel glyphs come before the
  // 8-pixel ones. row(2, 16, 9, 0xDB, 8) reads at 2 + 3 + (219 * 16 + 8) * 2 = 7029.
  auto row = [&](size_t font_at, int height, int width, int glyph, int y) {
    size_t at = font_at + 3 + (width == 9 ? 0 : kFontGlyphs * height * 2) + (glyph * height + y) * 2;
    return u8(at) | u8(at + 1) << 8;
  };
  EXPECT_EQ(row(2, 16, 9, 0xDB, 8), 0xFF80u) << "full block: 9 pixels in 9-pixel columns";
  EXPECT_EQ(row(2, 16, 8, 0xDB, 8), 0xFF00u);
  EXPECT_EQ(row(2, 16, 9, 0x20, 8), 0u);
  EXPECT_EQ(row(second, 8, 9, 0xDB, 7), 0xFF80u) << "and in the 8-row font";
  // A letter never spills into the 9th column; a line-graphics character repeats its 8th.
  for (int y = 0; y < 16; ++y) EXPECT_EQ(row(2, 16, 9, 'M', y) & 0x80u, 0u);
  // Bits 8 and 7 are the eighth and ninth columns; if they differed, a horizontal line would show
  // gaps between cells.
  for (int y = 0; y < 16; ++y)
    EXPECT_EQ((row(2, 16, 9, 0xC4, y) >> 7) & 1, (row(2, 16, 9, 0xC4, y) >> 8) & 1);
  EXPECT_EQ(font_index(qwin::Cell::kBlockGlyph + 8), 264);
  EXPECT_EQ(row(2, 16, 9, font_index(qwin::Cell::kBlockGlyph + 8), 0), 0xFF80u) << "drawn full block";
  const size_t points = second + 3 + 2 * per_width8;
  EXPECT_EQ(u8(points + 2 * 0x41), 0x41u);
  EXPECT_EQ(u8(points + 2 * 0xDB) | u8(points + 2 * 0xDB + 1) << 8, 0x2588u);
  const size_t palette = points + 512;
  // Three bytes a colour, so entry 6 starts 18 bytes in. The length 3 is given because the last
  // byte is 0, which would otherwise end the string early.
  EXPECT_EQ(f.substr(palette + 6 * 3, 3), std::string("\xaa\x55\x00", 3)) << "brown";
}

}  // namespace
}  // namespace serve::web
