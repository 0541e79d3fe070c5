#pragma once
// The VGA text palette and the code page 437 glyphs as Unicode, for showing blocks (the
// terminal's own tables, so the pack tool shows what the programs show).
#include <cstdint>
#include <string_view>

namespace packtool {

struct Rgb {
  uint8_t r, g, b;
};

// Colour 0-15 of the VGA text palette.
Rgb VgaColour(int index);
// Squared distance between two palette colours.
long ColourDistance(int a, int b);
// The UTF-8 text of a code page 437 byte, with the PC's glyphs for control codes too.
std::string_view Cp437Utf8(uint8_t ch);

}  // namespace packtool
