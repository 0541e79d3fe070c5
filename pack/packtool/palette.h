#pragma once
// The VGA text palette, for showing blocks (the terminal's own table, so the pack tool
// shows what the programs show).
#include <cstdint>

namespace packtool {

struct Rgb {
  uint8_t r, g, b;
};

// Colour 0-15 of the VGA text palette.
Rgb VgaColour(int index);
// Squared distance between two palette colours.
long ColourDistance(int a, int b);

}  // namespace packtool
