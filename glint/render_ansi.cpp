#include "glint/render_ansi.h"

#include <array>

#include "platform/screen/attribute_sgr.h"

namespace glint {

namespace {

constexpr int kMaxParams = 10;
constexpr int kMaxParamValue = 99999;  // five digits; longer numbers are capped

int clamp_col(int c) { return c < 0 ? 0 : (c > 79 ? 79 : c); }

// What each byte does: most are stored, a few move the cursor or start a sequence.
enum ByteKind : uint8_t { kStore, kBackspace, kLineFeed, kIgnore, kEscape };
constexpr auto kKinds = [] {
  std::array<ByteKind, 256> k{};
  k[0x08] = kBackspace;
  k[0x0A] = kLineFeed;
  k[0x09] = kIgnore;
  k[0x1C] = kIgnore;
  k[0x1B] = kEscape;
  return k;
}();

}  // namespace

int render_ansi() {
  // Everything lives in locals: stores through the byte buffer would otherwise make the
  // compiler reload the cursor from memory after each cell.
  const uint8_t* p = state.text_buffer;
  const uint8_t* const end =
      state.text_buffer + (state.text_count < kTextBufferBytes ? state.text_count : kTextBufferBytes);
  uint8_t* const vs = state.virtual_screen;
  int col = 0, row = 0, mark = 0;
  Position saved = state.saved_position;
  int fg = 7, bg = 0;
  bool bold = false, blink = false;
  uint8_t attr = 7;
  int params[kMaxParams];

  while (p < end) {
    uint8_t b = *p++;
    ByteKind kind = kKinds[b];
    if (kind == kStore) {
      if (static_cast<unsigned>(row) < static_cast<unsigned>(kVirtualRows)) {
        uint8_t* cell = vs + row * kRowBytes + col * 2;
        cell[0] = b;
        cell[1] = attr;
      }
      if (++col == 80) {
        col = 0;
        if (++row > mark) mark = row;
      }
      continue;
    }
    if (kind == kBackspace) {
      col = col >= 2 ? col - 2 : 0;
      continue;
    }
    if (kind == kLineFeed) {
      col = 0;
      if (++row > mark) mark = row;
      continue;
    }
    if (kind == kIgnore) continue;

    // ESC and the byte after it (meant to be '[', never checked).
    if (p == end) break;
    ++p;
    int n = 0;
    if (p < end && *p >= '0' && *p <= '9') {
      for (;;) {
        int v = 0;
        while (p < end && *p >= '0' && *p <= '9') {
          v = v * 10 + (*p++ - '0');
          if (v > kMaxParamValue) v = kMaxParamValue;
        }
        if (n < kMaxParams) params[n++] = v;
        if (p < end && *p == ';') {
          ++p;
          continue;
        }
        break;
      }
    }
    if (p >= end) break;  // cut off before its final byte: does nothing
    uint8_t final = *p++;
    if (final == 'm') {  // by far the most common
      for (int i = 0; i < n; ++i) {
        int v = params[i];
        if (v >= 30 && v <= 37) {
          fg = pc::pc_colour(v - 30);
        } else if (v >= 40 && v <= 47) {
          bg = pc::pc_colour(v - 40);
        } else if (v == 0) {
          fg = 7;
          bg = 0;
          bold = false;
          blink = false;
        } else if (v == 1) {
          bold = true;
        } else if (v == 5) {
          blink = true;
        }
      }
      attr = static_cast<uint8_t>(fg + (bold ? 8 : 0) + 16 * bg + (blink ? 128 : 0));
      continue;
    }
    switch (final) {
      case 'A': row -= n ? params[0] : 1; break;
      case 'B': row += n ? params[0] : 1; break;
      case 'C': col = clamp_col(col + (n ? params[0] : 1)); break;
      case 'D': col = clamp_col(col - (n ? params[0] : 1)); break;
      case 's': saved = {col, row}; break;
      case 'u':
        col = saved.col;
        row = saved.row;
        break;
      case 'J':
        row = 0;
        col = 0;
        break;
      case 'K':
        if (row >= 0 && row < kVirtualRows) {
          uint8_t* cell = vs + row * kRowBytes + col * 2;
          for (int c = col; c < 80; ++c, cell += 2) *cell = 0;
        }
        break;
      case 'H':
      case 'f': {
        // Positions refer to a 25-row page whose bottom row holds the cursor.
        int base = row <= 24 ? 0 : row - 24;
        if (n == 0) {
          row = base;
          col = 0;
        } else {
          row = base + params[0] - 1;
          col = clamp_col(n >= 2 ? params[1] - 1 : 0);
        }
        break;
      }
      default: break;
    }
    if (row > mark) mark = row;
  }
  state.cursor = {col, row};
  state.saved_position = saved;
  return mark;
}

}  // namespace glint
