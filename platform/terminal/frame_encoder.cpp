/*
 * Produces the bytes that take the terminal from what it shows to the next picture.
 * Parts::encode() reads which rows changed, then asks the memo for bytes already found for this
 * step; failing that it clears or scrolls, writes the differing cells, places the cursor and
 * records the result. The writer's Shown is the common record of the terminal, and both paths must
 * leave it in step with the bytes sent. A terminal that is too small gets a notice instead, and
 * the frame after it starts with a clear.
 */
#include "platform/terminal/frame_encoder.h"

#include <algorithm>
#include <vector>

#include "platform/cp437/cp437.h"
#include "platform/screen/video_memory.h"
#include "platform/terminal/cell_writer.h"
#include "platform/terminal/change_memo.h"
#include "platform/terminal/frame_changes.h"

namespace pc {

using namespace encoding;

struct FrameEncoder::Parts {
  KeyRules rules;
  FrameChanges changes;
  CellWriter writer;
  int term_rows = 25, term_cols = 80;
  // Whether the writer's record of the cells still holds; while false, the next frame that fits is
  // cleared and drawn whole.
  bool valid = false;
  // The notice is on the terminal, so further frames do not send it again.
  bool notice = false;
  // Rows of the last frame drawn whole; another count forces a clear.
  int shown_rows = 0;
  // Changes seen before, and which of its frames the terminal shows now (-1: none).
  ChangeMemo memo;
  int shown_frame = -1;

  // The memo's view of the terminal: the frame it shows, with its colours and cursor.
  ChangeMemo::State memo_state(int frame) const {
    const CellWriter::Shown& t = writer.shown();
    return {frame, t.sgr.fg, t.sgr.bg, t.sgr.bold, t.row, t.col, t.cursor_shown};
  }
  void draw_notice(int rows, std::string& out);
  void encode(const VideoMemory& screen, bool blink_on, std::string& out);
};

FrameEncoder::FrameEncoder(const TermCaps& caps) : p_(std::make_unique<Parts>()) { set_caps(caps); }
FrameEncoder::~FrameEncoder() = default;
FrameEncoder::FrameEncoder(FrameEncoder&&) noexcept = default;
FrameEncoder& FrameEncoder::operator=(FrameEncoder&&) noexcept = default;

void FrameEncoder::set_caps(const TermCaps& caps) {
  caps_ = caps;
  p_->rules = KeyRules{caps.bold_bright, caps.depth != ColourDepth::k16};
  p_->writer.set_caps(caps);
  p_->valid = false;
  p_->changes.forget();  // the cells' keys depend on the abilities
  // The kept bytes were written for the old abilities.
  p_->memo.clear();
  p_->shown_frame = -1;
}

void FrameEncoder::set_terminal_size(int rows, int cols) {
  // Going on with an unchanged size would force a needless redraw and empty the memo.
  if (rows == p_->term_rows && cols == p_->term_cols) return;
  p_->term_rows = rows;
  p_->term_cols = cols;
  p_->writer.set_terminal_size(rows, cols);
  p_->valid = false;
  // The notice names the terminal's size, so a new size needs a new text.
  p_->notice = false;
  p_->memo.clear();
  p_->shown_frame = -1;
}

// The memo is kept: abilities and size are the same, so its changes apply again once a kept frame
// is shown.
void FrameEncoder::invalidate() {
  p_->valid = false;
  p_->notice = false;  // a terminal given back and taken again shows nothing of it
  p_->shown_frame = -1;
}

bool FrameEncoder::notice_shown() const { return p_->notice; }

void FrameEncoder::set_write_order(WriteOrder order) { p_->writer.set_order(order); }

bool FrameEncoder::has_blink() const { return p_->changes.has_blink(); }

void FrameEncoder::encode(const VideoMemory& screen, bool blink_on, std::string& out) {
  p_->encode(screen, blink_on, out);
}

std::string FrameEncoder::notice_text(int rows, int term_rows, int term_cols) {
  return "This terminal is " + std::to_string(term_cols) + " x " + std::to_string(term_rows) +
         "; the pack needs 80 x " + std::to_string(rows) + " \u2014 please enlarge the window";
}

void FrameEncoder::Parts::draw_notice(int rows, std::string& out) {
  if (notice) return;
  CellWriter::Shown& term = writer.shown();
  out += "\x1b[0m\x1b[2J";
  term.sgr = SgrState{};
  // Columns, not bytes: the text is UTF-8. Too wide for one row, it breaks at the dash.
  auto width = [](const std::string& t) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the dash's three
    // bytes make one column.
    return static_cast<int>(std::count_if(t.begin(), t.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
  };
  std::string text = notice_text(rows, term_rows, term_cols);
  std::vector<std::string> lines{text};
  size_t dash = text.find(" \u2014 ");
  // sizeof counts the closing NUL, hence the - 1: the separator is 5 bytes.
  if (width(text) > term_cols && dash != std::string::npos)
    lines = {text.substr(0, dash), text.substr(dash + sizeof(" \u2014 ") - 1)};
  // Counted from 0: in 24 rows two lines start at 11, which is sent as 12.
  int r = std::max(term_rows / 2 - static_cast<int>(lines.size()) / 2, 0);
  for (std::string& line : lines) {
    // Cuts whole characters: continuation bytes go first, then the byte they belong to, so no
    // partial character is sent.
    while (!line.empty() && width(line) > term_cols) {
      while (!line.empty() && (line.back() & 0xC0) == 0x80) line.pop_back();
      if (!line.empty()) line.pop_back();
    }
    int c = std::max((term_cols - width(line)) / 2, 0);
    out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H" + line;
    ++r;
  }
  writer.hide_cursor(out);
  // The text went out without the writer, which therefore cannot know where the cursor is.
  term.row = term.col = -1;
  notice = true;
  valid = false;
}

void FrameEncoder::Parts::encode(const VideoMemory& screen, bool blink_on, std::string& out) {
  const int rows = screen.rows();
  if (term_rows < rows || term_cols < kCols) {
    draw_notice(rows, out);
    shown_frame = -1;
    return;
  }
  // out may already hold other bytes; the memo must get this frame's alone.
  const size_t start = out.size();
  notice = false;
  // Only the rows that changed since the last frame (or blink in a new phase) are looked at
  // again; the others the terminal shows already.
  changes.read(screen, blink_on, rules);
  const bool full = !valid || rows != shown_rows;
  const int frame = changes.frame_number(memo, screen, blink_on, full, shown_frame);
  // Taken before anything is written, since the writer changes its colours and cursor as it goes
  // and the memo files the change under the state it started from.
  const ChangeMemo::State from = memo_state(shown_frame);
  CellWriter::Shown& term = writer.shown();
  const std::vector<Key>& next = changes.next();
  if (!full) {
    if (const ChangeMemo::Change* seen = memo.find(from, frame)) {
      out += seen->bytes;
      // The terminal showed the last frame, which differs from this one in these rows only.
      for (int r : changes.dirty_rows())
        std::copy_n(next.begin() + static_cast<ptrdiff_t>(r) * kCols, kCols,
                    term.cells.begin() + static_cast<ptrdiff_t>(r) * kCols);
      // Replayed bytes bypass the writer, so its colours and cursor are set to what they were
      // after the first time.
      term.sgr = SgrState{seen->after.fg, seen->after.bg, seen->after.bold};
      term.row = seen->after.row;
      term.col = seen->after.col;
      term.cursor_shown = seen->after.cursor_shown;
      shown_frame = frame;
      return;
    }
  }
  // After a clear or a scroll, even a row unchanged in video memory can differ on the terminal, so
  // all rows must be compared.
  bool moved = full;
  if (full) {
    shown_rows = rows;
    writer.hide_cursor(out);
    writer.full_clear(rows, out);
    valid = true;
  } else if (auto s = changes.scroll(term.cells, rows)) {
    // Must precede cells_to_write(), which compares against the cells as the scroll leaves them.
    writer.apply_scroll(*s, out);
    moved = true;
  }
  writer.write(changes.cells_to_write(term.cells, moved), next, out);
  writer.place_cursor(screen, out);
  // Kept where the terminal now shows exactly this frame.
  if (term.cells != next) {
    // The next lookup then misses, but valid stays true, so this alone causes no clear.
    shown_frame = -1;
    return;
  }
  // A whole redraw is not kept, as find() is not asked on that path.
  if (!full) memo.add(from, frame, out.substr(start), memo_state(frame));
  shown_frame = frame;
}

// Gives the picture as lines of coloured text without touching the tracked terminal. Rows below
// the cursor are dropped, then blank rows at the end; if none is left, the result is a lone reset.
std::string FrameEncoder::final_screen(const VideoMemory& screen) const {
  const int rows = screen.rows();
  // A space on a coloured background still shows, so it does not count as blank.
  auto blank = [&](int r, int c) { return cp437_blank(screen.ch(r, c)) && (screen.attr(r, c) & 0x70) == 0; };
  int last = std::min(screen.cursor_row, rows - 1);
  while (last >= 0) {
    bool empty = true;
    for (int c = 0; c < kCols && empty; ++c) empty = blank(last, c);
    if (!empty) break;
    --last;
  }
  std::string out = "\x1b[0m";
  const SgrState plain{7, 0, false};
  SgrState st = plain;
  for (int r = 0; r <= last; ++r) {
    int end = kCols;
    while (end > 0 && blank(r, end - 1)) --end;
    for (int c = 0; c < end; ++c) {
      // The blink bit is masked off, so blinking text comes out steady and visible.
      const Key k =
          p_->rules.key_of(screen.ch(r, c), screen.attr(r, c) & 0x7F, true, screen.true_colour.at(r, c));
      p_->writer.append_colours(out, st, k);
      out += p_->writer.glyph(ch_of(k));
    }
    // Reset before the line break, as many terminals fill a newly scrolled row with the current
    // background.
    if (st.fg != 7 || st.bg != 0) {
      out += "\x1b[0m";
      st = plain;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace pc
