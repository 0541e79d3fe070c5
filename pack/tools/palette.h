#pragma once
// The VGA text palette and the code page 437 glyphs as Unicode, for showing blocks.
#include <cstdint>
#include <string>

namespace packtool {

struct Rgb {
  uint8_t r, g, b;
};

// Colour 0-15 of the VGA text palette.
Rgb VgaColour(int index);
// Squared distance between two palette colours.
long ColourDistance(int a, int b);
// The UTF-8 text of a code page 437 byte, with the PC's glyphs for control codes too.
const char* Cp437Utf8(uint8_t ch);

}  // namespace packtool
