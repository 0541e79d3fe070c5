#pragma once
// The page's fonts, made from the window's drawing of every glyph so that the page draws no
// glyph by rules of its own: bits of each glyph in 9- and 8-pixel columns (the line-graphics
// rule and the drawn block and line pieces included), the Unicode of each code page 437
// byte for the screen's text alternative, and the VGA palette the attribute bytes name.
//
// Layout, little-endian: glyph count N (u16); then the 16-row font of the 25-line mode and the
// 8-row font of the 43/50-line mode (more than 25 rows), each as its height, the cursor's top
// and bottom scan line (bytes), N x height rows of 9-pixel glyphs (u16, bit 15 the leftmost
// pixel) and the same of 8-pixel glyphs; 256 code points (u16); 16 colours (R, G, B bytes).
// Glyphs 0-255 are code page 437, 256-287 the block elements (cell glyph 100h + n),
// 288-303 the line pieces (cell glyph 200h + arms).
#include <cstdint>
#include <string>

namespace serve::web {

constexpr int kFontGlyphs = 304;

// The font's index for a cell's glyph.
int font_index(uint16_t glyph);

const std::string& font_data();

}  // namespace serve::web
