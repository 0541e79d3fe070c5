#pragma once
// Code page 437 to UTF-8: the PC's glyph for every byte, control codes included.
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The UTF-8 text of the glyph for byte b (0 and 255 are a blank).
std::string_view cp437_glyph(uint8_t b);
// A whole byte string converted glyph by glyph.
std::string cp437_to_utf8(std::string_view bytes);
// The byte that shows glyph b on a terminal that takes code page 437 bytes (a BBS terminal):
// b itself, except for the control codes such terminals act on (NUL, BEL, BS, TAB, LF, FF,
// CR, ESC, DEL), which go out as a look-alike glyph.
std::string_view cp437_wire_byte(uint8_t b);
// True for bytes that show as an empty cell (blank, 0, 255).
inline bool cp437_blank(uint8_t b) { return b == 0x20 || b == 0x00 || b == 0xFF; }

}  // namespace pc

namespace pc {
// The byte whose glyph is code point u, the control-code pictures (U+263A for 01h) too, or
// -1 (the first such byte; the blank is 20h).
int cp437_from_glyph(char32_t u);
// The code page 437 byte whose glyph is code point u, or -1 (the first such byte; ASCII as is).
int cp437_from_unicode(char32_t u);

// The UTF-8 character at s[i]: its length in bytes (0 where no whole, well-formed character
// starts there: a stray or missing continuation byte, an overlong form, a surrogate, a code
// point past U+10FFFF) and its code point.
struct Utf8Char {
  size_t length;
  char32_t code;
};
Utf8Char utf8_char_at(std::string_view s, size_t i);
}  // namespace pc
