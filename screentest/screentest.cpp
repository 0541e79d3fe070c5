/*
 * Paints a fixed test page into the machine's video memory, then echoes the code of each key until
 * Esc arrives twice in a row. The drawing helpers keep no state and write only to the VideoMemory
 * passed in, so screentest_flow can paint the page once and overwrite single rows later. One
 * history string feeds both the key row and the closing line, with last_codes shortening it for
 * each.
 */
#include "screentest/screentest.h"

#include "platform/terminal/colours.h"

namespace pc {
namespace {

constexpr uint8_t kTitle = 0x1F;  // white on blue
constexpr uint8_t kLabel = 0x0E;  // yellow on black
constexpr uint8_t kText = 0x07;
constexpr uint8_t kFrame = 0x0B;  // light cyan

void put_text(VideoMemory& s, int row, int col, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < VideoMemory::kColumns; ++i)
    s.put(row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
}

void fill_row(VideoMemory& s, int row, uint8_t attr) {
  for (int c = 0; c < VideoMemory::kColumns; ++c) s.put(row, c, ' ', attr);
}

const char kHex[] = "0123456789ABCDEF";

// The newest codes of the list that fit in `width`, cut only between two codes.
std::string last_codes(const std::string& list, size_t width) {
  if (list.size() <= width) return list;
  // The search starts `width` characters before the end, so a cut list has at most width - 2
  // characters. "0 59, 97, 27" at width 8 is searched from index 4 and gives "97, 27".
  size_t cut = list.find(", ", list.size() - width);
  return cut == std::string::npos ? std::string() : list.substr(cut + 2);
}

void draw_glyphs(VideoMemory& s) {
  for (int i = 0; i < 16; ++i) {
    s.put(1, 3 + 2 * i, static_cast<uint8_t>(kHex[i]), kLabel);
    s.put(2 + i, 0, static_cast<uint8_t>(kHex[i]), kLabel);
  }
  // Every second column stays blank between glyphs: code 0xC9 lands at row 14, column 21.
  for (int b = 0; b < 256; ++b) s.put(2 + b / 16, 3 + 2 * (b % 16), static_cast<uint8_t>(b), kText);
}

// 8 backgrounds down, 16 foregrounds across; each cell shows its foreground's digit.
void draw_colours(VideoMemory& s, int col, bool blink) {
  put_text(s, 1, col, blink ? "Blinking" : "Colours", kLabel);
  for (int bg = 0; bg < 8; ++bg) {
    s.put(2 + bg, col, static_cast<uint8_t>('0' + bg), kLabel);
    for (int fg = 0; fg < 16; ++fg) {
      // Backgrounds stop at 7, which leaves bit 7 for blinking: background 1 with foreground 4
      // gives 0x14, or 0x94 blinking.
      auto attr = static_cast<uint8_t>((blink ? 0x80 : 0) | bg << 4 | fg);
      s.put(2 + bg, col + 2 + fg, static_cast<uint8_t>(kHex[fg]), attr);
    }
  }
}

void draw_frames(VideoMemory& s, int row, int col) {
  static const char* const kBox[] = {
      "\xC9\xCD\xCD\xCB\xCD\xCD\xBB \xDA\xC4\xC4\xC2\xC4\xC4\xBF \xD5\xCD\xD1\xCD\xB8",
      "\xBA  \xBA  \xBA \xB3  \xB3  \xB3 \xB3 \xB3 \xB3",
      "\xCC\xCD\xCD\xCE\xCD\xCD\xB9 \xC3\xC4\xC4\xC5\xC4\xC4\xB4 \xC6\xCD\xD8\xCD\xB5",
      "\xBA  \xBA  \xBA \xB3  \xB3  \xB3 \xD4\xCD\xCF\xCD\xBE",
      "\xC8\xCD\xCD\xCA\xCD\xCD\xBC \xC0\xC4\xC4\xC1\xC4\xC4\xD9 \xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF",
  };
  put_text(s, row - 1, col, "Frames", kLabel);
  for (int i = 0; i < 5; ++i) put_text(s, row + i, col, kBox[i], kFrame);
}

std::string output_name(const TermCaps* caps) {
  if (!caps) return "none";
  // Checked before the depth, so a set palette decides the answer whatever the depth is.
  if (caps->vga_palette) return "16, VGA palette set";
  switch (caps->depth) {
    case ColourDepth::k24bit: return "24-bit";
    case ColourDepth::k256: return "256";
    default: return "16";
  }
}

void draw(VideoMemory& s) {
  s.clear(kText);
  fill_row(s, 0, kTitle);
  put_text(s, 0, 2, "SCREEN TEST  \xFA  glyphs, colours, frames and keys", kTitle);
  draw_glyphs(s);
  draw_colours(s, 36, false);
  draw_colours(s, 58, true);
  draw_frames(s, 12, 36);
  put_text(s, 19, 36, "(QPACK_COLOURS=16, 256 or 24bit chooses)", 0x08);
  put_text(s, 20, 0, "Last key:", kLabel);
  put_text(s, 21, 0, "Keys:", kLabel);
  fill_row(s, 24, 0x70);
  put_text(s, 24, 1, "Press keys to see their DOS codes.  Esc twice quits.", 0x70);
  s.put(24, 79, 0xFE, 0x74);  // the bottom-right cell must show too
}

}  // namespace

void screentest_flow(Machine& m) {
  VideoMemory& s = m.screen;
  s.set_mode(25);
  s.cursor_visible = false;
  draw(s);
  // What the terminal turned out to take is known once it shows the first frame.
  m.present();
  put_text(s, 18, 36, "Colour output: " + output_name(m.presenter.terminal_caps()), kText);
  std::string history;
  bool esc_before = false;
  for (;;) {
    std::string k = m.read_key();
    if (k.empty()) continue;
    std::string code = key::code_text(k);
    // The trailing blanks wipe what a longer code before it left, as when "97" follows "0 134".
    put_text(s, 20, 10, code + "      ", 0x0F);
    history += (history.empty() ? "" : ", ") + code;
    // Keeps the history bounded over a long run, yet longer than the 72 and 48 characters shown
    // from it.
    if (history.size() > 512) history = last_codes(history, 256);
    std::string shown = last_codes(history, 72);
    // Pads to column 79 to erase the old list; `shown` never exceeds 72 characters, so the
    // unsigned subtraction cannot wrap.
    put_text(s, 21, 6, shown + std::string(74 - shown.size(), ' '), kText);
    if (k == key::kEsc) {
      // Tested after the key is recorded, so the closing line includes both Escs.
      if (esc_before) break;
      esc_before = true;
    } else {
      esc_before = false;
    }
  }
  // What stays in the terminal afterwards: the last key line.
  s.clear(kText);
  // The 30-character label and at most 48 of codes fit the 80 columns.
  put_text(s, 0, 0, "Screen test ended. Last keys: " + last_codes(history, 48), kText);
  s.cursor_row = 1;
  s.cursor_col = 0;
  s.cursor_visible = true;
}

}  // namespace pc
