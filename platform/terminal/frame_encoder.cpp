#include "terminal/frame_encoder.h"

#include <algorithm>

#include "screen/video_memory.h"
#include "terminal/cp437.h"

namespace pc {
namespace {

constexpr int kCols = VideoMemory::kColumns;

int digits(int v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

void csi(std::string& out, int n, char final, int omit_if = -1) {
  out += "\x1b[";
  if (n != omit_if) out += std::to_string(n);
  out += final;
}

}  // namespace

FrameEncoder::Key FrameEncoder::key_of(uint8_t ch, uint8_t attr, bool blink_on) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool hidden = (attr & 0x80) && !blink_on;
  // Cells that look the same are the same: a blank's foreground never shows, nor does the
  // background of a full block, nor a glyph drawn in its own background colour.
  if (cp437_blank(ch) || hidden || fg == bg) {
    ch = ' ';
    fg = kAny;
  } else if (ch == 0xDB) {
    bg = kAny;
  }
  return static_cast<Key>(ch) | static_cast<Key>(fg) << 8 | static_cast<Key>(bg) << 16;
}

FrameEncoder::FrameEncoder(const TermCaps& caps)
    : caps_(caps), depth_(caps.depth), bold_bright_(caps.bold_bright) {}

void FrameEncoder::set_caps(const TermCaps& caps) {
  caps_ = caps;
  depth_ = caps.depth;
  bold_bright_ = caps.bold_bright;
  valid_ = false;
}

void FrameEncoder::set_terminal_size(int rows, int cols) {
  if (rows == term_rows_ && cols == term_cols_) return;
  term_rows_ = rows;
  term_cols_ = cols;
  valid_ = false;
  notice_ = false;
}

std::string FrameEncoder::notice_text(int rows, int term_rows, int term_cols) {
  return "This terminal is " + std::to_string(term_cols) + " x " + std::to_string(term_rows) +
         "; the pack needs 80 x " + std::to_string(rows) + " \u2014 please enlarge the window";
}

void FrameEncoder::full_clear(std::string& out) {
  // Black everywhere, also beyond the PC screen on a larger terminal (erase takes the
  // current background).
  out += "\x1b[0m";
  sgr_ = SgrState{};
  append_sgr(out, sgr_, -1, 0, depth_, bold_bright_);
  out += "\x1b[2J";
  cur_row_ = cur_col_ = -1;
  shown_.assign(static_cast<size_t>(shown_rows_) * kCols, key_of(' ', 0x00, true));
}

void FrameEncoder::draw_notice(int rows, std::string& out) {
  if (notice_) return;
  out += "\x1b[0m\x1b[2J";
  sgr_ = SgrState{};
  // Columns, not bytes: the text is UTF-8. Too wide for one row, it breaks at the dash.
  auto width = [](const std::string& t) {
    return static_cast<int>(std::count_if(t.begin(), t.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
  };
  std::string text = notice_text(rows, term_rows_, term_cols_);
  std::vector<std::string> lines{text};
  size_t dash = text.find(" \u2014 ");
  if (width(text) > term_cols_ && dash != std::string::npos)
    lines = {text.substr(0, dash), text.substr(dash + sizeof(" \u2014 ") - 1)};
  int r = std::max(term_rows_ / 2 - static_cast<int>(lines.size()) / 2, 0);
  for (std::string& line : lines) {
    while (!line.empty() && width(line) > term_cols_) {
      while (!line.empty() && (line.back() & 0xC0) == 0x80) line.pop_back();
      if (!line.empty()) line.pop_back();
    }
    int c = std::max((term_cols_ - width(line)) / 2, 0);
    out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H" + line;
    ++r;
  }
  if (cursor_shown_ != 0) out += "\x1b[?25l";
  cursor_shown_ = 0;
  cur_row_ = cur_col_ = -1;
  notice_ = true;
  valid_ = false;
}

// The cheapest way from the terminal's cursor to (r, c): an absolute position, or a vertical
// step (line feeds, up, down) followed by a horizontal one (CR, forward, back, column).
FrameEncoder::Move FrameEncoder::best_move(int r, int c) const {
  if (r == cur_row_ && c == cur_col_) return {Move::kNone, Move::kNone, 0};
  Move best{Move::kAbsolute, Move::kNone, 3 + digits(r + 1) + (c > 0 ? 1 + digits(c + 1) : 0)};
  if (cur_row_ < 0 || cur_col_ < 0) return best;
  auto rel = [](int n) { return 3 + (n > 1 ? digits(n) : 0); };
  // Vertical: LF never scrolls here, as r is a row of the PC screen above the terminal's bottom.
  Move::Kind vk = Move::kNone;
  int vlen = 0;
  if (r > cur_row_) {
    vk = r - cur_row_ <= 3 ? Move::kFeed : Move::kDown;
    vlen = vk == Move::kFeed ? r - cur_row_ : rel(r - cur_row_);
  } else if (r < cur_row_) {
    vk = Move::kUp;
    vlen = rel(cur_row_ - r);
  }
  Move::Kind hk = Move::kNone;
  int hlen = 0;
  if (c != cur_col_) {
    hk = c > cur_col_ ? Move::kForward : Move::kBack;
    hlen = rel(std::abs(c - cur_col_));
    // A backspace is one byte: a few of them beat CSI n D.
    if (c < cur_col_ && cur_col_ - c < hlen) hk = Move::kBackspaces, hlen = cur_col_ - c;
    if (rel(c + 1) < hlen) hk = Move::kColumn, hlen = rel(c + 1);
    if (c == 0) hk = Move::kReturn, hlen = 1;
  }
  if (vlen + hlen < best.len) best = {vk, hk, vlen + hlen};
  return best;
}

void FrameEncoder::move_to(int r, int c, std::string& out) {
  Move m = best_move(r, c);
  switch (m.vertical) {
    case Move::kAbsolute:
      out += "\x1b[" + std::to_string(r + 1);
      if (c > 0) out += ";" + std::to_string(c + 1);
      out += 'H';
      break;
    case Move::kFeed: out.append(static_cast<size_t>(r - cur_row_), '\n'); break;
    case Move::kDown: csi(out, r - cur_row_, 'B', 1); break;
    case Move::kUp: csi(out, cur_row_ - r, 'A', 1); break;
    default: break;
  }
  switch (m.horizontal) {
    case Move::kReturn: out += '\r'; break;
    case Move::kForward: csi(out, c - cur_col_, 'C', 1); break;
    case Move::kBack: csi(out, cur_col_ - c, 'D', 1); break;
    case Move::kBackspaces: out.append(static_cast<size_t>(cur_col_ - c), '\b'); break;
    case Move::kColumn: csi(out, c + 1, 'G', 1); break;
    default: break;
  }
  cur_row_ = r;
  cur_col_ = c;
}

// What goes into cell i when the cursor passes over it on the way to a later cell: the cell
// itself where it shows in the current colours; a blank in the current background where the
// cell is still to be written in colours of its own (it is written again later); else nothing.
FrameEncoder::Key FrameEncoder::passing_key(size_t i) const {
  Key k = next_[i];
  if (compatible(k)) return k;
  if (k != shown_[i] && sgr_.bg >= 0) return key_of(' ', static_cast<uint8_t>(sgr_.bg << 4), true);
  return kUnknown;
}

// Writing the cells up to column c instead of moving over them: their bytes, or -1 where
// that cannot be done without a colour change.
int FrameEncoder::bridge_cost(int r, int c) const {
  if (r != cur_row_ || cur_col_ < 0 || c <= cur_col_ || c - cur_col_ > 4) return -1;
  int bytes = 0;
  for (int g = cur_col_; g < c; ++g) {
    Key k = passing_key(static_cast<size_t>(r) * kCols + g);
    if (k == kUnknown) return -1;
    bytes += static_cast<int>(cp437_glyph(ch_of(k)).size());
  }
  return bytes;
}

int FrameEncoder::write_cost(int r, int c) const {
  int move = best_move(r, c).len;
  int bridge = bridge_cost(r, c);
  return bridge >= 0 && bridge < move ? bridge : move;
}

void FrameEncoder::go_and_write(int r, int c, std::string& out) {
  int bridge = bridge_cost(r, c);
  if (bridge >= 0 && bridge <= best_move(r, c).len)
    for (int g = cur_col_; g < c; ++g) write_cell(r, g, passing_key(static_cast<size_t>(r) * kCols + g), out);
  move_to(r, c, out);
  write_cell(r, c, next_[static_cast<size_t>(r) * kCols + c], out);
}

bool FrameEncoder::compatible(Key k) const {
  int fg = fg_of(k), bg = bg_of(k);
  return (fg == kAny || fg == sgr_.fg) && (bg == kAny || bg == sgr_.bg);
}

void FrameEncoder::write_cell(int r, int c, Key k, std::string& out) {
  int fg = fg_of(k), bg = bg_of(k);
  append_sgr(out, sgr_, fg == kAny ? -1 : fg, bg == kAny ? -1 : bg, depth_, bold_bright_);
  out += cp437_glyph(ch_of(k));
  shown_[static_cast<size_t>(r) * kCols + c] = k;
  if (c + 1 < kCols || term_cols_ > kCols) {
    cur_col_ = c + 1;
  } else {
    cur_row_ = cur_col_ = -1;  // at the last column without wrap: where it stays varies
  }
}

bool FrameEncoder::try_scroll(int rows, std::string& out) {
  const size_t n = static_cast<size_t>(rows);
  int changed = 0;
  for (size_t r = 0; r < n; ++r)
    if (!std::equal(next_.begin() + r * kCols, next_.begin() + (r + 1) * kCols, shown_.begin() + r * kCols))
      ++changed;
  if (changed < 2) return false;
  // eq[r][s]: cells of new row r equal to those of shown row s.
  std::vector<int> eq(n * n, 0);
  for (size_t r = 0; r < n; ++r)
    for (size_t s = 0; s < n; ++s) {
      const Key* a = &next_[r * kCols];
      const Key* b = &shown_[s * kCols];
      int e = 0;
      for (int c = 0; c < kCols; ++c) e += a[c] == b[c];
      eq[r * n + s] = e;
    }
  auto same = [&](int r, int s) { return eq[static_cast<size_t>(r) * n + static_cast<size_t>(s)]; };
  int best_gain = 0, best_k = 0, best_top = 0, best_bot = 0;
  std::vector<int> pa(n + 1), pb(n + 1);
  for (int k = -(rows - 1); k <= rows - 1; ++k) {
    if (k == 0) continue;
    int m = std::abs(k);
    // a: gain of a row that receives moved content; b: loss of a row that comes in blank.
    pa[0] = pb[0] = 0;
    for (int r = 0; r < rows; ++r) {
      int src = r + k;
      int a = (src >= 0 && src < rows) ? same(r, src) - same(r, r) : -100000;
      pa[r + 1] = pa[r] + a;
      pb[r + 1] = pb[r] - same(r, r);
    }
    for (int top = 0; top < rows; ++top)
      for (int bot = top + m; bot < rows; ++bot) {
        int gain = k > 0 ? (pa[bot - m + 1] - pa[top]) + (pb[bot + 1] - pb[bot - m + 1])
                         : (pa[bot + 1] - pa[top + m]) + (pb[top + m] - pb[top]);
        if (gain > best_gain) {
          best_gain = gain;
          best_k = k;
          best_top = top;
          best_bot = bot;
        }
      }
  }
  // A scroll costs about 20 bytes; take it only where it saves clearly more.
  if (best_gain < 24) return false;
  bool whole = best_top == 0 && best_bot == term_rows_ - 1;
  if (!whole) out += "\x1b[" + std::to_string(best_top + 1) + ";" + std::to_string(best_bot + 1) + "r";
  int m = std::abs(best_k);
  Key blank = sgr_.bg >= 0 ? key_of(' ', static_cast<uint8_t>(sgr_.bg << 4), true) : kUnknown;
  if (best_k > 0) {
    out += "\x1b[" + std::to_string(best_bot + 1) + "H";
    out += std::string(static_cast<size_t>(m), '\n');
    for (int r = best_top; r <= best_bot; ++r)
      for (int c = 0; c < kCols; ++c)
        shown_[static_cast<size_t>(r) * kCols + c] =
            r + m <= best_bot ? shown_[static_cast<size_t>(r + m) * kCols + c] : blank;
  } else {
    out += "\x1b[" + std::to_string(best_top + 1) + "H";
    for (int i = 0; i < m; ++i) out += "\x1bM";
    for (int r = best_bot; r >= best_top; --r)
      for (int c = 0; c < kCols; ++c)
        shown_[static_cast<size_t>(r) * kCols + c] =
            r - m >= best_top ? shown_[static_cast<size_t>(r - m) * kCols + c] : blank;
  }
  if (!whole) out += "\x1b[r";  // homes the cursor
  cur_row_ = cur_col_ = -1;
  return true;
}

void FrameEncoder::write_grouped(bool nearest, std::string& out) {
  // Cells of the colours the terminal has now first, in screen order; then the most common
  // colours left, and so on: the colour changes once per colour, not once per cell.
  // nearest: of the cells in the terminal's colours, the cheapest to reach comes next, so
  // blocks side by side are written one after the other rather than row by row across.
  size_t left = todo_.size();
  while (left > 0) {
    for (;;) {
      int* pick = nullptr;
      int pick_cost = 0;
      for (int& i : todo_) {
        if (i < 0) continue;
        auto u = static_cast<size_t>(i);
        if (next_[u] == shown_[u]) {  // written on the way
          i = -1;
          --left;
        } else if (compatible(next_[u])) {
          if (!nearest) {
            go_and_write(i / kCols, i % kCols, out);
            i = -1;
            --left;
            continue;
          }
          int cost = write_cost(i / kCols, i % kCols);
          if (!pick || cost < pick_cost) pick = &i, pick_cost = cost;
          if (cost == 0) break;  // the next cell on: nothing is nearer
        }
      }
      if (!pick) break;
      go_and_write(*pick / kCols, *pick % kCols, out);
      *pick = -1;
      --left;
    }
    if (left == 0) break;
    // The most common colours among the cells left.
    int count[17][17] = {};
    int best_fg = kAny, best_bg = kAny, best_n = -1;
    for (int i : todo_) {
      if (i < 0) continue;
      Key k = next_[static_cast<size_t>(i)];
      int n = ++count[fg_of(k)][bg_of(k)];
      if (n > best_n) best_n = n, best_fg = fg_of(k), best_bg = bg_of(k);
    }
    int* first = nullptr;
    int first_cost = 0;
    for (int& i : todo_) {
      if (i < 0) continue;
      Key k = next_[static_cast<size_t>(i)];
      if (fg_of(k) == best_fg && bg_of(k) == best_bg) {
        int cost = nearest ? best_move(i / kCols, i % kCols).len : 0;
        if (!first || cost < first_cost) first = &i, first_cost = cost;
        if (!nearest) break;
      }
    }
    go_and_write(*first / kCols, *first % kCols, out);
    *first = -1;
    --left;
  }
}

void FrameEncoder::place_cursor(const VideoMemory& screen, std::string& out) {
  bool show = screen.cursor_visible && screen.cursor_row >= 0 && screen.cursor_row < screen.rows() &&
              screen.cursor_col >= 0 && screen.cursor_col < kCols;
  if (show) {
    move_to(screen.cursor_row, screen.cursor_col, out);
    if (cursor_shown_ != 1) out += "\x1b[?25h";
    cursor_shown_ = 1;
  } else if (cursor_shown_ != 0) {
    out += "\x1b[?25l";
    cursor_shown_ = 0;
  }
}

void FrameEncoder::encode(const VideoMemory& screen, bool blink_on, std::string& out) {
  const int rows = screen.rows();
  if (term_rows_ < rows || term_cols_ < kCols) {
    draw_notice(rows, out);
    return;
  }
  notice_ = false;
  next_.resize(static_cast<size_t>(rows) * kCols);
  has_blink_ = false;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kCols; ++c) {
      uint8_t a = screen.attr(r, c);
      has_blink_ |= (a & 0x80) != 0;
      next_[static_cast<size_t>(r) * kCols + c] = key_of(screen.ch(r, c), a, blink_on);
    }
  bool full = !valid_ || rows != shown_rows_;
  if (full) {
    shown_rows_ = rows;
    if (cursor_shown_ != 0) out += "\x1b[?25l";
    cursor_shown_ = 0;
    full_clear(out);
    valid_ = true;
  } else {
    try_scroll(rows, out);
  }
  todo_.clear();
  for (int i = 0; i < rows * kCols; ++i)
    if (next_[static_cast<size_t>(i)] != shown_[static_cast<size_t>(i)]) todo_.push_back(i);
  if (todo_.size() > kGroupLimit) {
    for (int i : todo_)
      if (next_[static_cast<size_t>(i)] != shown_[static_cast<size_t>(i)]) go_and_write(i / kCols, i % kCols, out);
  } else if (todo_.size() > kNearestLimit) {
    write_grouped(false, out);
  } else {
    // Neither order wins always (scattered cells favour the nearest, colour bands the screen
    // order): both are tried and the shorter is sent.
    const std::vector<int> todo = todo_;
    const std::vector<Key> shown = shown_;
    const SgrState sgr = sgr_;
    const int row = cur_row_, col = cur_col_;
    std::string in_order;
    write_grouped(false, in_order);
    const SgrState sgr_in_order = sgr_;
    const int row_in_order = cur_row_, col_in_order = cur_col_;
    todo_ = todo;
    shown_ = shown;
    sgr_ = sgr;
    cur_row_ = row;
    cur_col_ = col;
    std::string nearest;
    write_grouped(true, nearest);
    // Either way the terminal ends up showing the same cells (shown_); only the colours and
    // the cursor differ.
    if (in_order.size() <= nearest.size()) {
      sgr_ = sgr_in_order;
      cur_row_ = row_in_order;
      cur_col_ = col_in_order;
      out += in_order;
    } else {
      out += nearest;
    }
  }
  place_cursor(screen, out);
}

std::string FrameEncoder::final_screen(const VideoMemory& screen) const {
  const int rows = screen.rows();
  auto blank = [&](int r, int c) { return cp437_blank(screen.ch(r, c)) && (screen.attr(r, c) & 0x70) == 0; };
  int last = std::min(screen.cursor_row, rows - 1);
  while (last >= 0) {
    bool empty = true;
    for (int c = 0; c < kCols && empty; ++c) empty = blank(last, c);
    if (!empty) break;
    --last;
  }
  std::string out;
  SgrState st;
  out += "\x1b[0m";
  st.fg = 7;
  st.bg = 0;
  for (int r = 0; r <= last; ++r) {
    int end = kCols;
    while (end > 0 && blank(r, end - 1)) --end;
    for (int c = 0; c < end; ++c) {
      Key k = key_of(screen.ch(r, c), screen.attr(r, c) & 0x7F, true);
      int fg = fg_of(k), bg = bg_of(k);
      append_sgr(out, st, fg == kAny ? -1 : fg, bg == kAny ? -1 : bg, depth_, bold_bright_);
      out += cp437_glyph(ch_of(k));
    }
    if (st.fg != 7 || st.bg != 0) {
      out += "\x1b[0m";
      st = SgrState{};
      st.fg = 7;
      st.bg = 0;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace pc
