/*
 * Turns the parser's callbacks into cursor moves and calls on the surface. Text, tabs and control
 * glyphs go through put(), which draws at the cursor, advances it and at the end of a row may call
 * line_feed(), which scrolls at the bottom. csi() reads the numbers and acts on the final byte.
 * Moves are clamped so that the cursor stays on the page, which the next draw relies on. A scroll
 * the surface refuses sets stopped_, which the parser checks before its next byte.
 */
#include "platform/dos/ansi_state.h"

#include <algorithm>

namespace pc::dos {

namespace {

// A sequence holds at most kMaxAnsiSequence bytes, so no more numbers than this.
constexpr int kMaxParams = static_cast<int>(kMaxAnsiSequence / 2);

// Digits make numbers (capped), ';' separates them, any other byte is skipped; an empty
// list is one 0.
int numbers(std::string_view params, int* v) {
  int count = 0, cur = 0;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      // The cap keeps long digit runs from overflowing, here and when a step is later added to a
      // row or column.
      cur = std::min(cur * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      if (count < kMaxParams) v[count++] = cur;
      cur = 0;
    }
  }
  // The last number has no ';' after it. This also makes count at least 1, so csi() can read v[0]
  // without a check.
  if (count < kMaxParams) v[count++] = cur;
  return count;
}

}  // namespace

void AnsiState::control(uint8_t c) {
  switch (c) {
    case '\r': col = 0; break;
    case '\n':
      if (profile_.lf_returns) col = 0;
      line_feed();
      break;
    case '\b':
      if (col > 0) --col;
      break;
    case '\t':
      // With wrap off the cursor sticks at the last column, where no tab stop follows.
      for (int from = col;; from = col) {
        // At least one blank is drawn, so a tab on a stop goes on to the next: column 8 to 16.
        put(' ');
        if (col % 8 == 0 || col == from || stopped_) break;
      }
      break;
    case 0x07: break;
    default: put(c);  // the PC's glyph for the control code
  }
}

void AnsiState::put(uint8_t c) {
  s_.put(row, col, c, pen);
  // Tab blanks and control glyphs pass here too, so 'b' can repeat them.
  last_ = c;
  if (++col < s_.cols()) return;
  if (wrap) {
    col = 0;
    line_feed();
  } else {
    col = s_.cols() - 1;
  }
}

void AnsiState::line_feed() {
  if (row + 1 < s_.rows()) {
    ++row;
    reach();
    return;
  }
  // Bit 7 of the attribute is blink: a pen of 0x97 gives a new row of 0x17.
  AnsiPen blank = pen;
  blank.attr &= 0x7F;
  // Nothing here clears stopped_ again, so later writes draw nothing either.
  if (!s_.scroll(profile_.new_rows_in_pen ? &blank : nullptr)) stopped_ = true;
}

void AnsiState::blank(int r, int from, int to) {
  for (int c = from; c < to; ++c) s_.blank(r, c, pen);
}

void AnsiState::erase_display(int mode) {
  int rows = s_.rows(), cols = s_.cols();
  if (!profile_.extended_csi || mode == 2) {
    s_.erase_page(pen);
    row = col = 0;
  } else if (mode == 0) {
    blank(row, col, cols);
    for (int r = row + 1; r < rows; ++r) blank(r, 0, cols);
  } else if (mode == 1) {
    for (int r = 0; r < row; ++r) blank(r, 0, cols);
    // The cursor's own cell is erased too, hence col + 1.
    blank(row, 0, std::min(col + 1, cols));
  }
}

void AnsiState::csi(std::string_view params, std::string_view intermediates, uint8_t final) {
  // Today's sequences with intermediates (cursor styles, font selection) draw nothing here.
  if (!intermediates.empty()) return;
  bool marked = !params.empty() && params[0] >= '<' && params[0] <= '?';
  // numbers() skips the marker, so without this ESC[>1m would be taken for SGR 1.
  if (marked && profile_.syntax == AnsiSyntax::kEcma && final != 'h' && final != 'l') return;
  int v[kMaxParams];
  int count = numbers(params, v);
  int rows = s_.rows(), cols = s_.cols();
  int step = std::max(v[0], 1);
  bool ext = profile_.extended_csi;
  switch (final) {
    case 'H':
    case 'f':
      row = std::clamp(v[0], 1, rows) - 1;
      col = std::clamp(count > 1 ? v[1] : 0, 1, cols) - 1;
      break;
    case 'A': row = std::max(row - step, 0); break;
    case 'B': row = std::min(row + step, rows - 1); break;
    case 'C': col = std::min(col + step, cols - 1); break;
    case 'D': col = std::max(col - step, 0); break;
    case 'J': erase_display(v[0]); break;
    case 'K':
      if (!ext || v[0] == 0)
        blank(row, col, cols);
      else if (v[0] == 1)
        blank(row, 0, std::min(col + 1, cols));
      else if (v[0] == 2)
        blank(row, 0, cols);
      break;
    case 's':
      saved_row = row;
      saved_col = col;
      break;
    case 'u':
      // With no earlier 's' both are 0, so this homes the cursor.
      row = std::clamp(saved_row, 0, rows - 1);
      col = std::clamp(saved_col, 0, cols - 1);
      break;
    case 'h':
    case 'l':
      // Compared as text, because numbers() would drop the marker and leave a plain 7.
      if (params == "=7" || params == "?7") wrap = final == 'h';
      if (profile_.ice_switch && params == "?33") ice = final == 'h';
      break;
    case 'm': apply_sgr(pen, v, count, profile_.sgr); break;
    case 't':
      if (profile_.rgb_t && count == 4 && (v[0] == 0 || v[0] == 1)) {
        auto byte = [](int x) { return static_cast<uint32_t>(std::min(x, 255)); };
        (v[0] == 0 ? pen.bg : pen.fg) = byte(v[1]) << 16 | byte(v[2]) << 8 | byte(v[3]);
      }
      break;
    default:
      if (!ext) break;
      switch (final) {
        case 'G': col = std::clamp(v[0], 1, cols) - 1; break;
        case 'd': row = std::clamp(v[0], 1, rows) - 1; break;
        case 'E':
          row = std::min(row + step, rows - 1);
          col = 0;
          break;
        case 'F':
          row = std::max(row - step, 0);
          col = 0;
          break;
        case 'X': blank(row, col, std::min(col + step, cols)); break;
        case 'P':
          // Left to right, so each cell is read before it is overwritten. With col 1, step 2 and
          // 80 columns, 3 to 79 move to 1 to 77, and 78 and 79 are blanked.
          for (int c = col; c < cols; ++c)
            if (c + step < cols) s_.copy_cell(row, c + step, c);
          blank(row, std::max(col, cols - step), cols);
          break;
        case '@':
          // Right to left for the same reason, as the cells move right.
          for (int c = cols - 1; c >= col + step; --c) s_.copy_cell(row, c - step, c);
          blank(row, col, std::min(col + step, cols));
          break;
        case 'L':
          // From the bottom up, or a row would be overwritten before it was copied down.
          for (int r = rows - 1; r >= row + step; --r) s_.copy_row(r - step, r);
          for (int r = row; r < std::min(row + step, rows); ++r) blank(r, 0, cols);
          col = 0;
          break;
        case 'M':
          for (int r = row; r + step < rows; ++r) s_.copy_row(r + step, r);
          for (int r = std::max(row, rows - step); r < rows; ++r) blank(r, 0, cols);
          col = 0;
          break;
        case 'b':
          for (int k = 0; k < step && !stopped_; ++k) put(last_);
          break;
        default: break;
      }
  }
  // The moves above set row directly, so the deepest row is brought up to date here.
  reach();
}

}  // namespace pc::dos
