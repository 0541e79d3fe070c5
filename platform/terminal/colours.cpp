/*
 * Turns colours into SGR parameters, choosing the palette entry with the smallest squared RGB
 * distance where 256 colours must do. append_sgr() compares the wanted colours with the tracked
 * state, has append_colour() write the side or sides that differ, and records them. The state must
 * match the terminal, since a colour it already holds is not sent again.
 */
#include "platform/terminal/colours.h"

#include <array>

namespace pc {

// The cube reads i - 16 as three base-6 digits, red first: 208 gives 192, digits 5, 2, 0, so
// 0xFF8700. The greys run from 8 (232) to 238 (255).
uint32_t xterm_rgb(int i) {
  if (i >= 232) {
    int v = 8 + 10 * (i - 232);
    return (v << 16) | (v << 8) | v;
  }
  static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
  int n = i - 16;
  return (kLevel[n / 36] << 16) | (kLevel[n / 6 % 6] << 8) | kLevel[n % 6];
}

namespace {

int distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}

void append_num(std::string& out, unsigned v) { out += std::to_string(v); }

void append_colour(std::string& out, bool fg, int c, ColourDepth depth, SgrState& st, bool bold_bright,
                   ColourDepth rgb_depth) {
  // Tested before the depth: with the flag set, c is no index into the 16-colour palette.
  if (c & kRgbColour) {
    const auto rgb = static_cast<uint32_t>(c) & 0xFFFFFF;
    if (rgb_depth == ColourDepth::k256) {
      out += fg ? "38;5;" : "48;5;";
      append_num(out, static_cast<unsigned>(nearest_256_rgb(rgb)));
    } else {
      append_rgb(out, fg, rgb);
    }
    return;
  }
  switch (depth) {
    case ColourDepth::k24bit: append_rgb(out, fg, kVgaPalette[c]); break;
    case ColourDepth::k256:
      out += fg ? "38;5;" : "48;5;";
      append_num(out, static_cast<unsigned>(nearest_256(c)));
      break;
    case ColourDepth::k16:
      if (!fg) {
        // Bright backgrounds have codes of their own (100 to 107), as bold acts on the foreground.
        append_num(out, (c >= 8 ? 100 : 40) + terminal_index(c));
      } else if (bold_bright) {
        bool bold = c >= 8;
        if (bold != st.bold) {
          // From not bold, colour 9 is written 1;34 and colour 1 after it 22;34.
          out += bold ? "1;" : "22;";
          st.bold = bold;
        }
        append_num(out, 30 + terminal_index(c));
      } else {
        append_num(out, (c >= 8 ? 90 : 30) + terminal_index(c));
      }
      break;
  }
}

}  // namespace

void append_rgb(std::string& out, bool fg, uint32_t rgb) {
  out += fg ? "38;2;" : "48;2;";
  append_num(out, rgb >> 16 & 0xFF);
  out += ';';
  append_num(out, (rgb >> 8) & 0xFF);
  out += ';';
  append_num(out, rgb & 0xFF);
}

int nearest_256_rgb(uint32_t rgb) {
  // Entries below 16 are left out, as their colours differ between terminals. On a tie the lower
  // index stays.
  int best = 16;
  for (int i = 17; i < 256; ++i)
    if (distance(rgb, xterm_rgb(i)) < distance(rgb, xterm_rgb(best))) best = i;
  return best;
}

int nearest_256(int c) {
  // Searched once for the sixteen colours, at the first call; afterwards this is a lookup.
  static const auto table = [] {
    std::array<int, 16> t{};
    for (int pc = 0; pc < 16; ++pc) t[pc] = nearest_256_rgb(kVgaPalette[pc]);
    return t;
  }();
  return table[c & 15];
}

void append_sgr(std::string& out, SgrState& st, int fg, int bg, ColourDepth depth, bool bold_bright,
                ColourDepth rgb_depth) {
  bool set_fg = fg >= 0 && fg != st.fg;
  bool set_bg = bg >= 0 && bg != st.bg;
  if (!set_fg && !set_bg) return;
  out += "\x1b[";
  if (set_fg) {
    append_colour(out, true, fg, depth, st, bold_bright, rgb_depth);
    st.fg = fg;
  }
  if (set_bg) {
    if (set_fg) out += ';';
    append_colour(out, false, bg, depth, st, bold_bright, rgb_depth);
    st.bg = bg;
  }
  out += 'm';
}

}  // namespace pc
