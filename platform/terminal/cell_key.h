#pragma once
// What a cell looks like on the terminal, in one value the encoder's parts compare, scroll
// and write: its glyph and its two colours. Cells that look the same have the same key.
// Private to the encoder.
#include <cstdint>

#include "platform/cp437/cp437.h"
#include "platform/screen/video_memory.h"
#include "platform/terminal/colours.h"

namespace pc::encoding {

inline constexpr int kCols = 80;

// Glyph, foreground, background; each colour a PC colour, a 24-bit one (kRgbColour | rgb)
// or kAny, in 25 bits.
using Key = uint64_t;
inline constexpr Key kUnknown = ~0ull;  // what the terminal shows there is not known
inline constexpr int kAny = 0x10;       // a colour that does not show in this cell
inline constexpr Key kColourMask = 0x1FFFFFF;

inline Key make_key(uint8_t ch, int fg, int bg) {
  return static_cast<Key>(ch) | static_cast<Key>(fg) << 8 | static_cast<Key>(bg) << 33;
}
inline int fg_of(Key k) { return static_cast<int>((k >> 8) & kColourMask); }
inline int bg_of(Key k) { return static_cast<int>((k >> 33) & kColourMask); }
inline uint8_t ch_of(Key k) { return k & 0xFF; }

// How video memory's cells look on a terminal.
struct KeyRules {
  bool bold_bright = false;  // the Linux console: 16 colours, bold for bright
  bool rgb = true;           // 24-bit cells show in their colours, else in their attribute's

  // rgb_entry: the cell's entry in the 24-bit plane (0: none).
  Key key_of(uint8_t ch, uint8_t attr, bool blink_on, uint64_t rgb_entry) const {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    if (rgb_entry && rgb) {
      fg = rgb_colour(static_cast<uint32_t>(rgb_entry >> 32));
      bg = rgb_colour(static_cast<uint32_t>(rgb_entry));
    }
    const bool hidden = (attr & 0x80) && !blink_on;
    // Cells that look the same are the same: a blank's foreground never shows, nor does a
    // glyph drawn in its own background colour.
    if (cp437_blank(ch) || hidden || fg == bg) return make_key(' ', kAny, bg);
    if (ch == 0xDB) {
      // A full block is a blank in its colour: terminals draw the glyph from the font, some
      // with a gap that would show the background. The Linux console has no bright
      // backgrounds, but its font's block is solid.
      return bold_bright && fg >= 8 ? make_key(ch, fg, kAny) : make_key(' ', kAny, fg);
    }
    return make_key(ch, fg, bg);
  }
};

// The cursor shows: visible, and on the screen.
inline bool cursor_shows(const VideoMemory& s) {
  return s.cursor_visible && s.cursor_row >= 0 && s.cursor_row < s.rows() && s.cursor_col >= 0 &&
         s.cursor_col < kCols;
}

}  // namespace pc::encoding
