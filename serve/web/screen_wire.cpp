/*
 * Turns a terminal model's screen into the binary messages that keep a page's copy equal to it.
 * update() compares the model's dirty rows with sent_, the cells already put into messages, and
 * writes the differences as runs whose cells share one encoding. sent_ and the stored cursor
 * change while the message is built, so messages must reach the page complete and in order; after
 * a lost one, reset() makes the next update start over.
 */
#include "serve/web/screen_wire.h"

#include "platform/terminal/colours.h"
#include "platform/vga_term/term_model.h"

namespace serve::web {

namespace {

int palette_index(uint32_t rgb, int count) {
  for (int i = 0; i < count; ++i)
    if (pc::kVgaPalette[i] == rgb) return i;
  return -1;
}

uint8_t form_of(const qwin::Cell& c) {
  return static_cast<uint8_t>((pc_attribute(c) < 0 ? kRgb : 0) | (c.glyph > 0xFF ? kWideGlyph : 0));
}

void put_rgb(std::string& out, uint32_t rgb) {
  out += static_cast<char>(rgb >> 16);
  out += static_cast<char>(rgb >> 8);
  out += static_cast<char>(rgb);
}

// The form must be the run's, as the reader learns a cell's size from the run header alone: 2
// bytes for form 0, 3 with a wide glyph, 8 with RGB, 9 with both.
void put_cell(std::string& out, const qwin::Cell& c, uint8_t form) {
  out += static_cast<char>(c.glyph & 0xFF);
  if (form & kWideGlyph) out += static_cast<char>(c.glyph >> 8);
  if (form & kRgb) {
    put_rgb(out, c.fg);
    put_rgb(out, c.bg);
    out += static_cast<char>(c.blink ? 1 : 0);
  } else {
    out += static_cast<char>(pc_attribute(c));
  }
}

// A run header costs 4 bytes; resending up to this many unchanged cells is cheaper than
// starting a new run after them.
constexpr int kGapKept = 2;

}  // namespace

int pc_attribute(const qwin::Cell& c) {
  int fg = palette_index(c.fg, 16), bg = palette_index(c.bg, 8);
  if (fg < 0 || bg < 0) return -1;
  // Foreground 14 on background 1 gives 14 | 0x10 = 0x1E, and 0x9E when blinking. Blink takes bit
  // 7, which leaves the background three bits.
  return fg | bg << 4 | (c.blink ? 0x80 : 0);
}

std::string ScreenEncoder::update(qwin::TermModel& model) {
  const int rows = model.rows(), cols = model.cols();
  std::vector<bool> dirty = model.take_dirty();
  const bool full = rows != rows_ || cols != cols_;
  if (full) {
    rows_ = rows;
    cols_ = cols;
    sent_.assign(static_cast<size_t>(rows) * cols, qwin::Cell{});
  }
  const bool shown = model.cursor_visible();
  const bool cursor_changed =
      shown != cursor_shown_ ||
      (shown && (model.cursor_row() != cursor_row_ || model.cursor_col() != cursor_col_));
  cursor_shown_ = shown;
  cursor_row_ = model.cursor_row();
  cursor_col_ = model.cursor_col();

  std::string out;
  out += static_cast<char>(kScreen);
  out += static_cast<char>((full ? kFull : 0) | (shown ? kCursorShown : 0));
  out += static_cast<char>(rows);
  out += static_cast<char>(cols);
  out += static_cast<char>(cursor_row_);
  out += static_cast<char>(cursor_col_);
  const size_t header = out.size();

  std::vector<qwin::Cell> now(static_cast<size_t>(cols));
  std::vector<bool> changed(static_cast<size_t>(cols));
  for (int r = 0; r < rows; ++r) {
    if (!full && !(static_cast<size_t>(r) < dirty.size() && dirty[static_cast<size_t>(r)])) continue;
    qwin::Cell* sent = &sent_[static_cast<size_t>(r) * cols];
    bool any = false;
    for (int c = 0; c < cols; ++c) {
      now[c] = model.cell(r, c);
      // A full screen starts blank on the page too: only what differs from blank is sent.
      changed[c] = now[c] != sent[c];
      any = any || changed[c];
      sent[c] = now[c];
    }
    if (!any) continue;
    for (int c = 0; c < cols;) {
      if (!changed[c]) {
        ++c;
        continue;
      }
      const uint8_t form = form_of(now[c]);
      int end = c + 1;  // one past the last cell of the run
      // The count is one byte, hence 255. end moves only past changed cells, so unchanged ones at
      // the tail are not sent. With changes at columns 4 and 7 the gap of two is bridged and one
      // run covers 4 to 7; with 4 and 8 the loop stops and 8 gets its own run.
      for (int next = end; next < cols && next - c < 255; ++next) {
        if (form_of(now[next]) != form) break;
        if (changed[next])
          end = next + 1;
        else if (next - end >= kGapKept)
          break;
      }
      out += static_cast<char>(r);
      out += static_cast<char>(c);
      out += static_cast<char>(end - c);
      out += static_cast<char>(form);
      for (int i = c; i < end; ++i) put_cell(out, now[i], form);
      c = end;
    }
  }
  if (!full && !cursor_changed && out.size() == header) return {};
  return out;
}

std::string text_message(ServerMessage kind, const std::string& utf8) {
  return std::string(1, static_cast<char>(kind)) + utf8;
}

}  // namespace serve::web
