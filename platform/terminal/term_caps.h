#pragma once
// What the terminal can do, as far as the presenter has found out: from the user's setting
// (QPACK_COLOURS), the terminal's description (terminfo) and its answers to short queries.
// The frame encoder writes for exactly these abilities; nothing else guesses them.
#include "platform/terminal/colours.h"

namespace pc {

struct TermCaps {
  ColourDepth depth = ColourDepth::k24bit;
  // Erase and scroll fill cells with the current background. Without it every coloured cell
  // is written, never left to an erase or a scroll.
  bool bce = true;
  // Has the alternate screen (smcup/rmcup); without it the final screen is written after
  // clearing to the terminal's default colours.
  bool alt_screen = true;
  // Takes CSI n b (repeat the last character) after an ASCII character; rep_wide: after a
  // multi-byte one too.
  bool rep = false;
  bool rep_wide = false;
  // Takes CSI n X (erase n cells from the cursor, which stays); used only with bce, as the
  // erased cells must take the current background.
  bool ech = false;
  // Its 16 palette entries have been set to the VGA colours (OSC 4) for this run, so the
  // 16-colour codes show exact colours.
  bool vga_palette = false;
  // 16 colours with bold for the bright foregrounds (the Linux console).
  bool bold_bright = false;
  // Takes code page 437 bytes, not UTF-8 (a BBS terminal): glyphs go out as the PC's bytes,
  // with the few that such terminals act on as controls shown by a look-alike.
  bool cp437 = false;
};

}  // namespace pc
