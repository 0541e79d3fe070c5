/*
 * Packs a rectangle of screen cells into a block and back: two header bytes with rows and columns,
 * each less one, then a character and an attribute byte per cell. Some byte values cannot be
 * stored in a line. SizeUnstorable checks the header for them, FindUnstorable lists the cells that
 * hold them, and FixUnstorable replaces them in place with values that look alike. The fix leaves
 * the header alone, so a bad size has to be caught separately.
 */
#include "pack/packtool/screen_block.h"

#include <cstdio>

#include "pack/packtool/palette.h"
#include "pack/packtool/tool_error.h"

namespace packtool {

std::string EncodeBlock(const Cells& cells) {
  std::string s;
  s.reserve(2 + cells.bytes.size());
  s.push_back(static_cast<char>(cells.rows - 1));
  s.push_back(static_cast<char>(cells.cols - 1));
  s.append(cells.bytes.begin(), cells.bytes.end());
  return s;
}

Cells DecodeBlock(const std::string& block, const std::string& file, int line) {
  if (block.size() < 2) throw ToolError(file, line, "not a screen block (shorter than 2 bytes)");
  Cells c;
  c.rows = static_cast<uint8_t>(block[0]) + 1;
  c.cols = static_cast<uint8_t>(block[1]) + 1;
  // A 1x2 block needs 2 + 1 * 2 * 2 = 6 bytes; anything beyond that is ignored.
  size_t need = 2 + static_cast<size_t>(c.rows) * c.cols * 2;
  if (block.size() < need) {
    throw ToolError(file, line,
                    "screen block of " + std::to_string(c.rows) + "x" + std::to_string(c.cols) + " needs " +
                        std::to_string(need) + " bytes, the line has " + std::to_string(block.size()));
  }
  c.bytes.assign(block.begin() + 2, block.begin() + static_cast<std::ptrdiff_t>(need));
  return c;
}

bool SizeUnstorable(int rows, int cols) {
  // 14 rows would be stored as 0Dh, a carriage return, so that size is refused while 15 is
  // accepted.
  return Unstorable(static_cast<uint8_t>(rows - 1)) || Unstorable(static_cast<uint8_t>(cols - 1));
}

std::vector<BadCell> FindUnstorable(const Cells& cells) {
  std::vector<BadCell> bad;
  for (int r = 0; r < cells.rows; ++r) {
    for (int c = 0; c < cells.cols; ++c) {
      // A cell can be listed twice, once for its character and once for its attribute.
      if (Unstorable(cells.ch(r, c))) bad.push_back({r, c, false, cells.ch(r, c)});
      if (Unstorable(cells.attr(r, c))) bad.push_back({r, c, true, cells.attr(r, c)});
    }
  }
  return bad;
}

namespace {

// Glyphs that show nothing of the foreground, and the one that shows nothing of the background.
bool BlankGlyph(uint8_t ch) { return ch == 0x00 || ch == 0x20 || ch == 0xFF; }

// 0Dh is a musical note, 1Ah a right arrow; their nearest neighbours in the set are the
// double note and the right-pointing triangle.
uint8_t LookAlikeGlyph(uint8_t ch) { return ch == 0x0D ? 0x0E : 0x10; }

uint8_t LookAlikeAttr(uint8_t ch, uint8_t attr) {
  uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07, blink = attr & 0x80;
  if (BlankGlyph(ch)) {
    // Only the background shows: any other foreground looks the same.
    for (uint8_t f : {uint8_t(7), uint8_t(0), uint8_t(15)}) {
      // A blank with 1Ah becomes 17h: the blue background stays and the foreground changes.
      uint8_t a = blink | (bg << 4) | f;
      if (!Unstorable(a)) return a;
    }
  }
  if (ch == 0xDB) {
    // A full block shows only the foreground.
    for (uint8_t b = 0; b < 8; ++b) {
      // A full block with 1Ah becomes 0Ah: the light green stays and the background goes.
      uint8_t a = blink | (b << 4) | fg;
      if (!Unstorable(a)) return a;
    }
  }
  // Otherwise the nearest other foreground colour on the same background.
  int best = -1;
  long best_d = 0;
  for (int f = 0; f < 16; ++f) {
    uint8_t a = blink | (bg << 4) | f;
    // The colour itself is at distance zero and would win, so it is skipped; 0Dh on a letter
    // becomes 05h.
    if (f == fg || Unstorable(a)) continue;
    long d = ColourDistance(fg, f);
    if (best < 0 || d < best_d) best = f, best_d = d;
  }
  return static_cast<uint8_t>(blink | (bg << 4) | best);
}

std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02Xh", b);
  return buf;
}

}  // namespace

// `row0` and `col0` are the block's zero-based origin, so the notes give one-based positions on
// the source screen.
std::vector<std::string> FixUnstorable(Cells& cells, int row0, int col0) {
  std::vector<std::string> notes;
  for (int r = 0; r < cells.rows; ++r) {
    for (int c = 0; c < cells.cols; ++c) {
      uint8_t ch = cells.ch(r, c), at = cells.attr(r, c);
      std::string where =
          "row " + std::to_string(r + row0 + 1) + ", column " + std::to_string(c + col0 + 1) + ": ";
      if (Unstorable(ch)) {
        uint8_t n = LookAlikeGlyph(ch);
        notes.push_back(where + "character " + Hex(ch) + " replaced by " + Hex(n));
        // The new glyph must be in place before the attribute is handled, because that choice
        // depends on what the glyph shows.
        ch = n;
      }
      if (Unstorable(at)) {
        uint8_t n = LookAlikeAttr(ch, at);
        notes.push_back(where + "attribute " + Hex(at) + " replaced by " + Hex(n));
        at = n;
      }
      cells.set(r, c, ch, at);
    }
  }
  return notes;
}

}  // namespace packtool
