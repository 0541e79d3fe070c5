#pragma once
// The modern mode: the DOS layer's ANSI interpreter in a profile of its own, over a picture
// as tall as the file. The console driver's rules (immediate wrap, CR and LF, one-column
// backspace, tabs, ESC[m as reset, J as a clear, private modes read as sequences) plus the
// 24-bit colours of today's editors (ESC[0;R;G;Bt background, ESC[1;R;G;Bt foreground) and
// the iCE switch ESC[?33h / ESC[?33l. Positions refer to the 25-row screen at the bottom of
// what has been drawn so far, as on a console that scrolled.
#include <cstddef>
#include <cstdint>

#include "glint/modern_picture.h"

namespace glint {

// Draws text[0, n) into `pic` (cleared by the caller), stopping at the first Ctrl-Z, in rows
// of `cols` cells (1 to kModernMaxCols).
void render_modern(const uint8_t* text, size_t n, ModernPicture& pic, int cols = 80);

}  // namespace glint
