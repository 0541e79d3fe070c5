#pragma once
// The screen of a browser visitor's session as the page receives it: binary messages of
// cells, kept small because they go on for as long as a visitor looks.
//
// Server to page, first byte the kind:
//   1 screen:  flags, rows, cols, cursor row, cursor col, then runs to the message's end.
//              flags: 1 full (the page starts from a blank screen of rows x cols),
//              2 cursor shown. A run: row, col, count, form, then count cells along the
//              row. form 1: the cells carry 24-bit colours (else the PC attribute byte);
//              form 2: glyphs are two bytes, low first (else one). A cell: glyph, then
//              the attribute byte, or foreground RGB, background RGB and 1 for blink.
//              Glyphs 0-255 are code page 437; the font data carries the drawn ones after.
//   2 title:   UTF-8 text.
//   3 ended:   UTF-8 text: why the session ended (the page shows it on the canvas).
// A blank cell in the default colours is glyph 20h, attribute 07h.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vga_term/cell_row.h"

namespace qwin {
class TermModel;
}

namespace serve::web {

enum ServerMessage : uint8_t { kScreen = 1, kTitle = 2, kEnded = 3 };
enum ScreenFlag : uint8_t { kFull = 1, kCursorShown = 2 };
enum RunForm : uint8_t { kRgb = 1, kWideGlyph = 2 };

// The PC attribute byte of a cell whose colours are the VGA's (foreground any of the 16,
// background one of the first 8), or -1 where it needs 24-bit colours.
int pc_attribute(const qwin::Cell& c);

// Keeps what the page has been sent and makes the message that brings it up to date.
class ScreenEncoder {
 public:
  // The next message for the model's screen: a full one first and after a size change,
  // then only what changed; "" when nothing did.
  std::string update(qwin::TermModel& model);
  // The next update sends the whole screen (a page that reconnected).
  void reset() { rows_ = 0; }

 private:
  int rows_ = 0, cols_ = 0;
  int cursor_row_ = -1, cursor_col_ = -1;
  bool cursor_shown_ = false;
  std::vector<qwin::Cell> sent_;
};

// The title and ended messages.
std::string text_message(ServerMessage kind, const std::string& utf8);

}  // namespace serve::web
