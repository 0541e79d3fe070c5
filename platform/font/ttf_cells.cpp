/*
 * Renders the 256 characters of the code page through FreeType in monochrome and packs them into
 * fixed cells. load_ttf_cells sets the pixel size, refuses a face whose line height differs from
 * it, then turns each byte into a code point, loads its glyph and places the set pixels relative
 * to the ascender. A refusal midway leaves glyphs partly filled, so its contents count only after
 * true.
 */
#include "platform/font/ttf_cells.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

#include "platform/cp437/cp437.h"

namespace pc {

namespace {

struct FtLibrary {
  FT_Library lib = nullptr;
  ~FtLibrary() {
    if (lib) FT_Done_FreeType(lib);
  }
};
struct FtFace {
  FT_Face face = nullptr;
  ~FtFace() {
    if (face) FT_Done_Face(face);
  }
};

// The code point the font keeps byte b's glyph under: the PC's picture of it; the blanks
// 00h and FFh are drawn as a space.
char32_t code_point(uint8_t b) {
  if (b == 0x00 || b == 0xFF) return U' ';
  std::string_view g = cp437_glyph(b);
  // A one-byte picture is its own code point; longer ones are decoded from UTF-8.
  return g.size() == 1 ? static_cast<char32_t>(g[0]) : utf8_char_at(g, 0).code;
}

}  // namespace

bool load_ttf_cells(const std::string& path, int height, std::vector<uint8_t>& glyphs, std::string& why) {
  FtLibrary ft;
  // Declared after ft so that it is destroyed first: the face must be released before its library.
  FtFace f;
  if (FT_Init_FreeType(&ft.lib) != 0) {
    why = "cannot start FreeType";
    return false;
  }
  if (FT_New_Face(ft.lib, path.c_str(), 0, &f.face) != 0) {
    why = "cannot read the font";
    return false;
  }
  // The design size: one em of the face is one cell's height.
  if (FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(height)) != 0 ||
      (f.face->size->metrics.height >> 6) != height) {
    why = "not a font of 8 x " + std::to_string(height) + " cells";
    return false;
  }
  // FreeType's metrics count 64ths of a pixel, so the shift by 6 gives whole pixels.
  const int ascender = static_cast<int>(f.face->size->metrics.ascender >> 6);
  glyphs.assign(256 * static_cast<size_t>(height), 0);
  for (int b = 0; b < 256; ++b) {
    char32_t u = code_point(static_cast<uint8_t>(b));
    FT_UInt index = FT_Get_Char_Index(f.face, u);
    // Index 0 is FreeType's missing glyph, whose picture must not pass for the character.
    if (u == 0 || index == 0 ||
        FT_Load_Glyph(f.face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
      why =
          "no glyph for U+" + std::to_string(static_cast<unsigned>(u)) + " (byte " + std::to_string(b) + ")";
      return false;
    }
    const FT_GlyphSlot g = f.face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    if ((g->advance.x >> 6) != 8 || bm.pixel_mode != FT_PIXEL_MODE_MONO) {
      why = "not a font of 8 x " + std::to_string(height) + " cells";
      return false;
    }
    for (unsigned y = 0; y < bm.rows; ++y) {
      // bitmap_top counts up from the baseline, rows count down from the cell's top: ascender 12
      // and bitmap_top 10 put the first bitmap row in row 2.
      int row = ascender - g->bitmap_top + static_cast<int>(y);
      for (unsigned x = 0; x < bm.width; ++x) {
        if (!(bm.buffer[static_cast<int>(y) * bm.pitch + static_cast<int>(x / 8)] & (0x80 >> (x % 8))))
          continue;
        int col = g->bitmap_left + static_cast<int>(x);
        // Only set pixels get this far, so blank margins may reach outside the cell.
        if (row < 0 || row >= height || col < 0 || col >= 8) {
          why = "byte " + std::to_string(b) + " draws outside its cell";
          return false;
        }
        glyphs[static_cast<size_t>(b) * static_cast<size_t>(height) + static_cast<size_t>(row)] |=
            static_cast<uint8_t>(0x80 >> col);
      }
    }
  }
  return true;
}

}  // namespace pc
