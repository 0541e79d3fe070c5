/*
 * Draws text with escape sequences into a picture of character cells that grows downwards instead
 * of scrolling. One pass over the bytes sends ordinary characters to the cursor's cell, while a
 * sequence is measured, split into numbers and then carried out as a move, a clear or a colour
 * change. Moves are relative to the last 25 rows reached. A cell gets a palette attribute and the
 * number of a 24-bit colour pair, which is stored once in a side table.
 */
#include "render_modern.h"

#include <algorithm>

namespace glint {
namespace {

constexpr int kCols = 80;
constexpr int kScreenRows = 25;
// Indexed by the last digit of a colour code: 31 gives entry 1, which is 4, red in a PC attribute.
constexpr uint8_t kColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kMaxParams = 16;
constexpr size_t kMaxSequence = 64;  // as the console driver: longer ones are dropped

class Interpreter {
 public:
  explicit Interpreter(ModernPicture& pic) : pic_(pic) {}

  void run(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n && !pic_.cut_rows; ++i) {
      uint8_t c = p[i];
      if (c == 0x1A) break;
      if (c == 0x1B) {
        // The returned index is the last byte consumed, and the loop's own increment steps past
        // it.
        i = sequence(p, n, i);
        continue;
      }
      switch (c) {
        case '\r':
          col_ = 0;
          break;
        case '\n':
          line_feed();
          break;
        case '\b':
          if (col_ > 0) --col_;
          break;
        case '\t':
          // Writes at least one space and stops at a multiple of 8: from column 2 it fills 2 to 7.
          // With wrap off the cursor sticks at column 79, which is no multiple of 8, so the
          // unchanged column must end the loop too.
          for (int from = col_;; from = col_) {
            put(' ');
            if (col_ % 8 == 0 || col_ == from || pic_.cut_rows) break;
          }
          break;
        case 0x07:
          break;
        default:
          put(c);
      }
    }
    // Rows the cursor merely reached count here, while drawn_ covers only those that received a
    // character: three line feeds alone give 4 rows and 0 drawn.
    pic_.rows = std::min(mark_ + 1, kModernRows);
    pic_.ice = ice_;
    pic_.drawn_rows = drawn_;
  }

 private:
  // With 31 rows reached mark_ is 30 and the page starts at row 6. It never moves back up, since
  // mark_ only grows.
  int page_top() const { return std::max(0, mark_ - (kScreenRows - 1)); }

  // Slot 0 stands for no 24-bit colour, so colour_count must not start at 0. A pair takes a slot
  // when a cell is first written with it, so colours set without text use none. Once the table is
  // full, further pairs fall back to slot 0.
  uint16_t current_slot() {
    if (fg_ == kNoRgb && bg_ == kNoRgb) return 0;
    if (slot_ == 0 && pic_.colour_count < kColourSlots) {
      slot_ = static_cast<uint16_t>(pic_.colour_count++);
      pic_.colours[slot_] = {fg_, bg_};
    }
    return slot_;
  }

  // Has no range check; callers keep the row and column inside the picture.
  void set_cell(int row, int col, uint8_t ch, uint8_t attr) {
    int i = row * kCols + col;
    pic_.cells[i * 2] = ch;
    pic_.cells[i * 2 + 1] = attr;
    pic_.slot[i] = current_slot();
  }

  // The cursor advances after the write, so filling column 79 wraps at once and a CR LF after 80
  // characters leaves an empty row. With wrap off, later characters overwrite column 79.
  void put(uint8_t c) {
    set_cell(row_, col_, c, attr_);
    if (row_ >= drawn_) drawn_ = row_ + 1;
    if (++col_ < kCols) return;
    if (wrap_) {
      col_ = 0;
      line_feed();
    } else {
      col_ = kCols - 1;
    }
  }

  void line_feed() {
    if (row_ + 1 >= kModernRows) {
      pic_.cut_rows = true;
      return;
    }
    ++row_;
    // Going down over rows already reached must keep their contents.
    if (row_ <= mark_) return;
    mark_ = row_;
    // Past the first screen a console scrolls, and the new row is blanks in the current
    // colour without blink.
    if (row_ >= kScreenRows)
      for (int c = 0; c < kCols; ++c) set_cell(row_, c, ' ', attr_ & 0x7F);
  }

  // Handles the sequence whose ESC is at p[i]; returns the index of its last byte.
  size_t sequence(const uint8_t* p, size_t n, size_t i) {
    // ESC without "[" is dropped and the next byte is shown as usual.
    if (i + 1 >= n || p[i + 1] != '[') return i;
    size_t j = i + 2;
    size_t start = j;
    // Taking = and ? as parameter bytes swallows private sequences whole, instead of showing their
    // tail as text.
    while (j < n && ((p[j] >= '0' && p[j] <= '9') || p[j] == ';' || p[j] == '=' || p[j] == '?')) {
      if (j - i + 1 > kMaxSequence) return j;  // dropped with the byte that made it too long
      ++j;
    }
    if (j >= n) return n - 1;  // cut off by the end of the text: does nothing
    const uint8_t* params = p + start;
    size_t plen = j - start;
    int v[kMaxParams];
    int count = numbers(params, plen, v);
    command(p[j], params, plen, v, count);
    return j;
  }

  // Stores at least one value, 0 for an empty list, so v[0] can be read without looking at the
  // count. "5;" gives 5 and 0. The cap keeps long digit strings from overflowing, and = and ? are
  // skipped.
  static int numbers(const uint8_t* s, size_t len, int* v) {
    int count = 0, cur = 0;
    for (size_t k = 0; k < len; ++k) {
      if (s[k] >= '0' && s[k] <= '9') {
        cur = std::min(cur * 10 + (s[k] - '0'), 9999);
      } else if (s[k] == ';') {
        if (count < kMaxParams) v[count++] = cur;
        cur = 0;
      }
    }
    if (count < kMaxParams) v[count++] = cur;
    return count;
  }

  // Compares the raw text, because the parsed numbers no longer tell ?7 from 7.
  static bool params_are(const uint8_t* s, size_t len, const char* want) {
    size_t k = 0;
    for (; want[k]; ++k)
      if (k >= len || s[k] != static_cast<uint8_t>(want[k])) return false;
    return k == len;
  }

  void command(uint8_t final, const uint8_t* params, size_t plen, const int* v, int count) {
    int top = page_top();
    // A missing or zero count moves by one.
    int step = std::max(v[0], 1);
    switch (final) {
      case 'H':
      case 'f':
        row_ = top + std::clamp(v[0], 1, kScreenRows) - 1;
        col_ = std::clamp(count > 1 ? v[1] : 0, 1, kCols) - 1;
        break;
      case 'A':
        row_ = std::max(row_ - step, top);
        break;
      case 'B':
        row_ = std::min(row_ + step, top + kScreenRows - 1);
        break;
      case 'C':
        col_ = std::min(col_ + step, kCols - 1);
        break;
      case 'D':
        col_ = std::max(col_ - step, 0);
        break;
      case 'J':
        // Clears the current page whatever the parameter; rows above it stay.
        for (int r = top; r < top + kScreenRows; ++r)
          for (int c = 0; c < kCols; ++c) set_cell(r, c, ' ', attr_);
        row_ = top;
        col_ = 0;
        break;
      case 'K':
        for (int c = col_; c < kCols; ++c) set_cell(row_, c, ' ', attr_);
        break;
      case 's':
        // Kept relative to the page, so a restore after more rows have been added lands at the
        // same screen height.
        saved_row_ = row_ - top;
        saved_col_ = col_;
        break;
      case 'u':
        row_ = top + std::clamp(saved_row_, 0, kScreenRows - 1);
        col_ = std::clamp(saved_col_, 0, kCols - 1);
        break;
      case 'h':
      case 'l':
        if (params_are(params, plen, "=7") || params_are(params, plen, "?7")) wrap_ = final == 'h';
        if (params_are(params, plen, "?33")) ice_ = final == 'h';
        break;
      case 'm':
        for (int k = 0; k < count; ++k) rendition(v[k]);
        break;
      case 't':
        if (count == 4 && (v[0] == 0 || v[0] == 1)) {
          uint32_t rgb = static_cast<uint32_t>(std::min(v[1], 255) << 16 | std::min(v[2], 255) << 8 | std::min(v[3], 255));
          (v[0] == 0 ? bg_ : fg_) = rgb;
          // Forces a new slot for the next cell, which would otherwise be stored under the old
          // pair.
          slot_ = 0;
        }
        break;
      default:
        break;
    }
    if (row_ > mark_) mark_ = row_;
  }

  // Changes are gathered in fg and bg, so a rendition that leaves both alone keeps the current
  // slot.
  void rendition(int v) {
    uint8_t& a = attr_;
    uint32_t fg = fg_, bg = bg_;
    if (v == 0) {
      a = 0x07;
      fg = bg = kNoRgb;
    } else if (v == 1) {
      a |= 0x08;
    } else if (v == 4) {
      a = static_cast<uint8_t>((a & 0xF8) | 0x01);
      fg = kNoRgb;
    } else if (v == 5) {
      a |= 0x80;
    } else if (v == 7) {
      // Swaps the two colours but leaves bold and blink in place: 0x1E becomes 0x69.
      a = static_cast<uint8_t>((a & 0x88) | (a & 0x07) << 4 | (a >> 4 & 0x07));
      std::swap(fg, bg);
    } else if (v == 8) {
      a = static_cast<uint8_t>((a & 0xF0) | (a >> 4 & 0x07));
      fg = bg;
    } else if (v >= 30 && v <= 37) {
      a = static_cast<uint8_t>((a & 0xF8) | kColourOrder[v - 30]);
      fg = kNoRgb;
    } else if (v >= 40 && v <= 47) {
      a = static_cast<uint8_t>((a & 0x8F) | kColourOrder[v - 40] << 4);
      bg = kNoRgb;
    }
    if (fg != fg_ || bg != bg_) {
      fg_ = fg;
      bg_ = bg;
      slot_ = 0;
    }
  }

  ModernPicture& pic_;
  int row_ = 0, col_ = 0, mark_ = 0, drawn_ = 0;
  int saved_row_ = 0, saved_col_ = 0;
  uint8_t attr_ = 0x07;
  bool wrap_ = true;
  bool ice_ = false;
  uint32_t fg_ = kNoRgb, bg_ = kNoRgb;
  uint16_t slot_ = 0;
};

}  // namespace

void render_modern(const uint8_t* text, size_t n, ModernPicture& pic) { Interpreter(pic).run(text, n); }

}  // namespace glint
