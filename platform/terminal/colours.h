#pragma once
// How the VGA text palette (platform/picture/vga_palette.h) is written to a terminal: 24-bit,
// nearest of 256, or 16.
#include <cstdint>
#include <string>

#include "platform/picture/vga_palette.h"
#include "platform/screen/attribute_sgr.h"

namespace pc {

enum class ColourDepth { k16, k256, k24bit };

// 0xRRGGBB of entry 16..255 of the xterm 256-colour palette (its cube and grey ramp).
uint32_t xterm_rgb(int i);
// Index 16..255 of the xterm 256-colour palette nearest to PC colour c (0..15).
int nearest_256(int c);
// The same for any 0xRRGGBB colour.
int nearest_256_rgb(uint32_t rgb);
// Appends the SGR parameters of 0xRRGGBB as a 24-bit foreground (fg) or background.
void append_rgb(std::string& out, bool fg, uint32_t rgb);
// The terminal's index (0..7) for PC colour c & 7: the order differs (PC 1 blue is terminal 4).
inline int terminal_index(int c) { return ansi_colour(c); }

// A colour as one value: a PC colour 0..15, or a 24-bit one (kRgbColour | 0xRRGGBB).
inline constexpr int kRgbColour = 1 << 24;
inline constexpr int rgb_colour(uint32_t rgb) { return kRgbColour | static_cast<int>(rgb & 0xFFFFFF); }

// What the terminal's current colours are, as far as the writer knows.
struct SgrState {
  int fg = -1;        // a colour (above), -1 unknown
  int bg = -1;        // a colour (a full block's colour), -1 unknown
  bool bold = false;  // 16 colours with bold for bright (Linux console)
};

// Appends the SGR sequence that changes the terminal from `state` to fg/bg (either may be
// -1: leave as it is) and updates state. Nothing is written when nothing changes. PC colours
// are written in `depth`, 24-bit ones in rgb_depth (24-bit, or the nearest of 256).
void append_sgr(std::string& out, SgrState& state, int fg, int bg, ColourDepth depth, bool bold_bright,
                ColourDepth rgb_depth = ColourDepth::k24bit);

}  // namespace pc
