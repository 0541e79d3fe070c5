#pragma once
// The PC attribute byte against ANSI's SGR numbers. The PC orders its colours black, blue,
// green, cyan, red, magenta, brown, grey; ANSI black, red, green, yellow, blue, magenta,
// cyan, white. The one table below turns either order into the other (it is its own
// inverse); the drawing scripts of pack/ read it from here.
#include <cstdint>

namespace pc {

inline constexpr uint8_t kAnsiColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ANSI colour number (0-7) of PC colour c & 7, and the PC colour of ANSI number a & 7.
constexpr int ansi_colour(int c) { return kAnsiColourOrder[c & 7]; }
constexpr int pc_colour(int a) { return kAnsiColourOrder[a & 7]; }

// What one SGR parameter does to an attribute as the DOS console driver reads it: 0 reset,
// 1 bold (bright foreground), 4 underline (blue on a colour screen), 5 blink, 7 inverse,
// 8 concealed (foreground as background), 30-37 and 40-47 the colours; others leave it.
constexpr uint8_t apply_sgr(uint8_t a, int v) {
  if (v == 0) return 0x07;
  if (v == 1) return a | 0x08;
  if (v == 4) return static_cast<uint8_t>((a & 0xF8) | 0x01);
  if (v == 5) return a | 0x80;
  if (v == 7) return static_cast<uint8_t>((a & 0x88) | (a & 0x07) << 4 | (a >> 4 & 0x07));
  if (v == 8) return static_cast<uint8_t>((a & 0xF0) | (a >> 4 & 0x07));
  if (v >= 30 && v <= 37) return static_cast<uint8_t>((a & 0xF8) | pc_colour(v - 30));
  if (v >= 40 && v <= 47) return static_cast<uint8_t>((a & 0x8F) | pc_colour(v - 40) << 4);
  return a;
}

// The SGR foreground (30-37) and background (40-47) numbers of an attribute's colours.
constexpr int sgr_foreground(uint8_t a) { return 30 + ansi_colour(a); }
constexpr int sgr_background(uint8_t a) { return 40 + ansi_colour(a >> 4); }

}  // namespace pc
