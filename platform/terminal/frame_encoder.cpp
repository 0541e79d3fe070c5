#include "platform/terminal/frame_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/screen/video_memory.h"
#include "platform/cp437/cp437.h"
#include "platform/terminal/lane_hash.h"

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

FrameEncoder::Key FrameEncoder::key_of(uint8_t ch, uint8_t attr, bool blink_on) const {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  bool hidden = (attr & 0x80) && !blink_on;
  // Cells that look the same are the same: a blank's foreground never shows, nor does a
  // glyph drawn in its own background colour.
  if (cp437_blank(ch) || hidden || fg == bg) return make_key(' ', kAny, bg);
  if (ch == 0xDB) {
    // A full block is a blank in its colour: terminals draw the glyph from the font, some
    // with a gap that would show the background. The Linux console has no bright
    // backgrounds, but its font's block is solid.
    return bold_bright_ && fg >= 8 ? make_key(ch, fg, kAny) : make_key(' ', kAny, fg);
  }
  return make_key(ch, fg, bg);
}

FrameEncoder::FrameEncoder(const TermCaps& caps) { set_caps(caps); }

void FrameEncoder::set_caps(const TermCaps& caps) {
  caps_ = caps;
  // With the palette set to the VGA colours the 16-colour codes are exact and much shorter.
  depth_ = caps.vga_palette ? ColourDepth::k16 : caps.depth;
  bold_bright_ = caps.bold_bright;
  for (int c = 0; c < 16; ++c) {
    std::string s;
    SgrState st;
    append_sgr(s, st, c, -1, depth_, bold_bright_);
    fg_bytes_[static_cast<size_t>(c)] = static_cast<int>(s.size()) - 3;
    s.clear();
    append_sgr(s, st, -1, c, depth_, bold_bright_);
    bg_bytes_[static_cast<size_t>(c)] = static_cast<int>(s.size()) - 3;
  }
  valid_ = false;
  last_screen_.clear();  // the cells' keys depend on the abilities
  memo_.clear();
  shown_frame_ = -1;
}

void FrameEncoder::set_terminal_size(int rows, int cols) {
  if (rows == term_rows_ && cols == term_cols_) return;
  term_rows_ = rows;
  term_cols_ = cols;
  valid_ = false;
  notice_ = false;
  memo_.clear();
  shown_frame_ = -1;
}

std::string FrameEncoder::notice_text(int rows, int term_rows, int term_cols) {
  return "This terminal is " + std::to_string(term_cols) + " x " + std::to_string(term_rows) +
         "; the pack needs 80 x " + std::to_string(rows) + " \u2014 please enlarge the window";
}

void FrameEncoder::full_clear(std::string& out) {
  // Black everywhere, also beyond the PC screen on a larger terminal (erase takes the
  // current background where the terminal has bce; elsewhere every cell is written).
  out += "\x1b[0m";
  term_.sgr = SgrState{};
  append_sgr(out, term_.sgr, -1, 0, depth_, bold_bright_);
  out += "\x1b[2J";
  term_.row = term_.col = -1;
  term_.cells.assign(static_cast<size_t>(shown_rows_) * kCols, caps_.bce ? make_key(' ', kAny, 0) : kUnknown);
}

void FrameEncoder::draw_notice(int rows, std::string& out) {
  if (notice_) return;
  out += "\x1b[0m\x1b[2J";
  term_.sgr = SgrState{};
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
  if (term_.cursor_shown != 0) out += "\x1b[?25l";
  term_.cursor_shown = 0;
  term_.row = term_.col = -1;
  notice_ = true;
  valid_ = false;
}

// The cheapest way from the terminal's cursor to (r, c) by byte count: an absolute position,
// or a vertical step (line feeds, reverse index, up, down) followed by a horizontal one (CR, forward, back,
// backspaces, column).
FrameEncoder::Move FrameEncoder::best_move(int r, int c) const {
  const int row = term_.row, col = term_.col;
  if (r == row && c == col) return {Move::kNone, Move::kNone, 0};
  Move best{Move::kAbsolute, Move::kNone, 3 + digits(r + 1) + (c > 0 ? 1 + digits(c + 1) : 0)};
  if (row < 0) return best;
  auto rel = [](int n) { return 3 + (n > 1 ? digits(n) : 0); };
  // Vertical: LF never scrolls here, as r is a row of the PC screen above the terminal's bottom.
  Move::Kind vk = Move::kNone;
  int vlen = 0;
  if (r > row) {
    int n = r - row;
    vk = n <= rel(n) ? Move::kFeed : Move::kDown;
    vlen = std::min(n, rel(n));
  } else if (r < row) {
    // One row up by a reverse index (it scrolls only at the top margin, and r is below it).
    vk = r == row - 1 ? Move::kReverseIndex : Move::kUp;
    vlen = vk == Move::kReverseIndex ? 2 : rel(row - r);
  }
  Move::Kind hk = Move::kNone;
  int hlen = 0;
  if (c == 0 && col != 0) {
    hk = Move::kReturn, hlen = 1;
  } else if (c != col) {
    // Without a known column only absolute ones are left.
    hk = Move::kColumn, hlen = rel(c + 1);
    if (col >= 0) {
      int d = std::abs(c - col);
      if (rel(d) < hlen) hk = c > col ? Move::kForward : Move::kBack, hlen = rel(d);
      if (c < col && d < hlen) hk = Move::kBackspaces, hlen = d;  // one byte each
    }
  }
  if (vlen + hlen < best.len) best = {vk, hk, vlen + hlen};
  return best;
}

void FrameEncoder::move_to(int r, int c, std::string& out) {
  Move m = best_move(r, c);
  const int row = term_.row, col = term_.col;
  switch (m.vertical) {
    case Move::kAbsolute:
      out += "\x1b[";
      out += std::to_string(r + 1);
      if (c > 0) out += ';', out += std::to_string(c + 1);
      out += 'H';
      break;
    case Move::kFeed: out.append(static_cast<size_t>(r - row), '\n'); break;
    case Move::kDown: csi(out, r - row, 'B', 1); break;
    case Move::kUp: csi(out, row - r, 'A', 1); break;
    case Move::kReverseIndex: out += "\x1bM"; break;
    default: break;
  }
  switch (m.horizontal) {
    case Move::kReturn: out += '\r'; break;
    case Move::kForward: csi(out, c - col, 'C', 1); break;
    case Move::kBack: csi(out, col - c, 'D', 1); break;
    case Move::kBackspaces: out.append(static_cast<size_t>(col - c), '\b'); break;
    case Move::kColumn: csi(out, c + 1, 'G', 1); break;
    default: break;
  }
  term_.row = r;
  term_.col = c;
}

// What goes into cell i when the cursor passes over it on the way to a later cell: the cell
// itself where it shows in the current colours; a blank in the current background where the
// cell is still to be written in colours of its own (it is written again later); else nothing.
FrameEncoder::Key FrameEncoder::passing_key(size_t i) const {
  Key k = next_[i];
  if (compatible(k)) return k;
  if (k != term_.cells[i] && term_.sgr.bg >= 0) return make_key(' ', kAny, term_.sgr.bg);
  return kUnknown;
}

std::string_view FrameEncoder::glyph(uint8_t ch) const {
  if (!caps_.cp437) return cp437_glyph(ch);
  return cp437_wire_byte(ch);
}

// Writing the cells up to column c instead of moving over them: their bytes, or -1 where
// that cannot be done without a colour change or would cost more than `limit`.
int FrameEncoder::bridge_cost(int r, int c, int limit) const {
  if (r != term_.row || term_.col < 0 || c <= term_.col) return -1;
  int bytes = 0;
  for (int g = term_.col; g < c; ++g) {
    Key k = passing_key(static_cast<size_t>(r) * kCols + g);
    if (k == kUnknown) return -1;
    bytes += static_cast<int>(glyph(ch_of(k)).size());
    if (bytes > limit) return -1;
  }
  return bytes;
}

// No move to (r, c) takes fewer bytes than this (a bridge neither: a byte a cell).
int FrameEncoder::move_floor(int r, int c) const {
  if (term_.row < 0) return 3;
  const int d = r - term_.row;
  return (d > 0 ? std::min(d, 3) : d < 0 ? 2 : 0) + (c != term_.col);
}

int FrameEncoder::write_cost(int r, int c) const {
  int move = best_move(r, c).len;
  int bridge = bridge_cost(r, c, move);
  return bridge >= 0 && bridge < move ? bridge : move;
}

void FrameEncoder::go_and_write(int r, int c, std::string& out) {
  int move = best_move(r, c).len;
  int bridge = bridge_cost(r, c, move);
  if (bridge >= 0 && bridge <= move)
    for (int g = term_.col; g < c; ++g) write_cell(r, g, passing_key(static_cast<size_t>(r) * kCols + g), out);
  move_to(r, c, out);
  const size_t i = static_cast<size_t>(r) * kCols + c;
  const Key k = next_[i];
  if (caps_.ech && caps_.bce && fg_of(k) == kAny && erase_run(r, c, out)) return;
  write_cell(r, c, k, out);
  if (!caps_.rep) return;
  // The same cell again to the right: one repeat instead of the glyphs, where shorter.
  int last = c;
  for (int g = c + 1; g < kCols && next_[i + static_cast<size_t>(g - c)] == k; ++g)
    if (term_.cells[i + static_cast<size_t>(g - c)] != k) last = g;
  int n = last - c;
  if (n == 0 || 3 + (n > 1 ? digits(n) : 0) >= n * static_cast<int>(glyph(ch_of(k)).size())) return;
  csi(out, n, 'b', 1);
  for (int g = c + 1; g <= last; ++g) term_.cells[i + static_cast<size_t>(g - c)] = k;
  advance_after(r, last);
}

int FrameEncoder::change_bytes(int fg, int bg) const {
  bool set_fg = fg != kAny && fg != term_.sgr.fg, set_bg = bg != kAny && bg != term_.sgr.bg;
  if (!set_fg && !set_bg) return 0;
  return 3 + (set_fg ? fg_bytes_[static_cast<size_t>(fg)] : 0) + (set_bg ? bg_bytes_[static_cast<size_t>(bg)] : 0) +
         (set_fg && set_bg);
}

// A run of blanks in one background from the cursor on, erased instead of written where that
// is shorter, with room for the move on that the erase leaves (the cursor stays).
bool FrameEncoder::erase_run(int r, int c, std::string& out) {
  const size_t i = static_cast<size_t>(r) * kCols + c;
  const Key k = next_[i];
  int last = c;
  for (int g = c + 1; g < kCols && next_[i + static_cast<size_t>(g - c)] == k; ++g)
    if (term_.cells[i + static_cast<size_t>(g - c)] != k) last = g;
  const int n = last - c + 1;
  constexpr int kMoveOn = 4;
  if (3 + (n > 1 ? digits(n) : 0) + kMoveOn >= n) return false;
  append_sgr(out, term_.sgr, -1, bg_of(k), depth_, bold_bright_);
  csi(out, n, 'X', 1);
  std::fill_n(term_.cells.begin() + static_cast<ptrdiff_t>(i), n, k);
  term_.row = r;
  term_.col = c;
  return true;
}

bool FrameEncoder::compatible(Key k) const {
  int fg = fg_of(k), bg = bg_of(k);
  return (fg == kAny || fg == term_.sgr.fg) && (bg == kAny || bg == term_.sgr.bg);
}

void FrameEncoder::advance_after(int r, int c) {
  term_.row = r;
  // At the last column without wrap the cursor stays on the row; its column varies.
  term_.col = c + 1 < kCols || term_cols_ > kCols ? c + 1 : -1;
}

void FrameEncoder::write_cell(int r, int c, Key k, std::string& out) {
  int fg = fg_of(k), bg = bg_of(k);
  append_sgr(out, term_.sgr, fg == kAny ? -1 : fg, bg == kAny ? -1 : bg, depth_, bold_bright_);
  out += glyph(ch_of(k));
  term_.cells[static_cast<size_t>(r) * kCols + c] = k;
  advance_after(r, c);
}

void FrameEncoder::apply_scroll(const Scroll& s, std::string& out) {
  bool whole = s.top == 0 && s.bottom == term_rows_ - 1;
  if (!whole) out += "\x1b[" + std::to_string(s.top + 1) + ";" + std::to_string(s.bottom + 1) + "r";
  const int m = std::abs(s.by);
  // The rows that come in are blank in the current background only where the terminal has bce.
  Key blank = caps_.bce && term_.sgr.bg >= 0 ? make_key(' ', kAny, term_.sgr.bg) : kUnknown;
  auto row = [&](int r) { return term_.cells.begin() + static_cast<ptrdiff_t>(r) * kCols; };
  if (s.by > 0) {
    out += "\x1b[" + std::to_string(s.bottom + 1) + "H";
    out.append(static_cast<size_t>(m), '\n');
    std::copy(row(s.top + m), row(s.bottom + 1), row(s.top));
    std::fill(row(s.bottom + 1 - m), row(s.bottom + 1), blank);
  } else {
    out += "\x1b[" + std::to_string(s.top + 1) + "H";
    for (int i = 0; i < m; ++i) out += "\x1bM";
    std::copy_backward(row(s.top), row(s.bottom + 1 - m), row(s.bottom + 1));
    std::fill(row(s.top), row(s.top + m), blank);
  }
  if (!whole) out += "\x1b[r";  // homes the cursor
  term_.row = term_.col = -1;
}

// Writes the changed cells: those in the terminal's colours first (in screen order, or
// nearest first); then the most common colours left, and so on, so the colour changes once
// per colour, not once per cell. The cells are bucketed by colour once.
void FrameEncoder::write_grouped(const std::vector<int>& todo, bool nearest, std::string& out) {
  constexpr int kPairs = 17 * 17;
  auto pair_of = [](Key k) { return fg_of(k) * 17 + bg_of(k); };
  std::array<int, kPairs + 1> start{};
  for (int i : todo) ++start[static_cast<size_t>(pair_of(next_[static_cast<size_t>(i)])) + 1];
  for (int p = 0; p < kPairs; ++p) start[p + 1] += start[p];
  std::array<int, kPairs> head{}, left{};
  // The colours that occur, so the choice of the next colour looks at those only.
  std::array<int, kPairs> used;
  int n_used = 0;
  for (int p = 0; p < kPairs; ++p) {
    head[p] = start[p], left[p] = start[p + 1] - start[p];
    if (left[p] > 0) used[static_cast<size_t>(n_used++)] = p;
  }
  std::vector<int> cells(todo.size());
  {
    std::array<int, kPairs> fill = head;
    for (int i : todo) cells[static_cast<size_t>(fill[static_cast<size_t>(pair_of(next_[static_cast<size_t>(i)]))]++)] = i;
  }
  std::vector<char> done(next_.size(), 0);
  size_t remaining = todo.size();
  auto finish = [&](int i) {
    done[static_cast<size_t>(i)] = 1;
    --left[static_cast<size_t>(pair_of(next_[static_cast<size_t>(i)]))];
    --remaining;
  };
  // Cells written on the way (by a bridge or a repeat) need nothing more.
  auto settled = [&](int i) {
    if (done[static_cast<size_t>(i)]) return true;
    if (next_[static_cast<size_t>(i)] != term_.cells[static_cast<size_t>(i)]) return false;
    finish(i);
    return true;
  };
  auto write = [&](int i) {
    finish(i);
    go_and_write(i / kCols, i % kCols, out);
  };
  auto compatible_pairs = [&](std::array<int, 4>& ps) {
    int n = 0;
    const int fgs[2] = {term_.sgr.fg, kAny}, bgs[2] = {term_.sgr.bg, kAny};
    for (int f : fgs)
      for (int b : bgs)
        if (f >= 0 && b >= 0 && (n == 0 || std::find(ps.begin(), ps.begin() + n, f * 17 + b) == ps.begin() + n))
          ps[static_cast<size_t>(n++)] = f * 17 + b;
    return n;
  };
  while (remaining > 0) {
    // The colours are the same all through this pass: compatible cells change none.
    std::array<int, 4> ps{};
    const int np = compatible_pairs(ps);
    for (;;) {
      int pick = -1, pick_cost = 0;
      if (!nearest) {
        int pick_p = -1;
        for (int j = 0; j < np; ++j) {
          auto p = static_cast<size_t>(ps[static_cast<size_t>(j)]);
          while (head[p] < start[p + 1] && settled(cells[static_cast<size_t>(head[p])])) ++head[p];
          if (head[p] < start[p + 1] && (pick < 0 || cells[static_cast<size_t>(head[p])] < pick))
            pick = cells[static_cast<size_t>(head[p])], pick_p = static_cast<int>(p);
        }
        if (pick < 0) break;
        ++head[static_cast<size_t>(pick_p)];
        write(pick);
        continue;
      }
      // Nearest: the cheapest cell to reach. Rows more than one up or three down cost at
      // least four bytes, so they are looked at only where nothing nearer is that cheap.
      auto scan = [&](int lo, int hi) {
        for (int j = 0; j < np; ++j) {
          auto p = static_cast<size_t>(ps[static_cast<size_t>(j)]);
          auto b = cells.begin() + start[p], e = cells.begin() + start[p + 1];
          for (auto it = std::lower_bound(b, e, lo); it != e && *it < hi; ++it) {
            if (settled(*it)) continue;
            if (pick >= 0 && move_floor(*it / kCols, *it % kCols) >= pick_cost) continue;
            int cost = write_cost(*it / kCols, *it % kCols);
            if (pick < 0 || cost < pick_cost) pick = *it, pick_cost = cost;
            if (cost == 0) return;
          }
        }
      };
      if (term_.row >= 0) scan((term_.row - 1) * kCols, (term_.row + 4) * kCols);
      if (pick < 0 || pick_cost > 4) {
        // Farther away every cell costs about the same: of each colour the cells right
        // after and before the cursor in screen order, then the first left of it.
        const int at = std::max(term_.row, 0) * kCols + std::max(term_.col, 0);
        for (int j = 0; j < np; ++j) {
          auto p = static_cast<size_t>(ps[static_cast<size_t>(j)]);
          auto b = cells.begin() + start[p], e = cells.begin() + start[p + 1];
          auto mid = std::lower_bound(b, e, at);
          auto consider = [&](std::vector<int>::iterator it) {
            if (pick >= 0 && move_floor(*it / kCols, *it % kCols) >= pick_cost) return;
            int cost = write_cost(*it / kCols, *it % kCols);
            if (pick < 0 || cost < pick_cost) pick = *it, pick_cost = cost;
          };
          auto after = mid;
          while (after != e && settled(*after)) ++after;
          if (after != e) consider(after);
          auto before = mid;
          while (before != b && settled(*(before - 1))) --before;
          if (before != b) consider(before - 1);
          auto first = b;
          while (first != e && settled(*first)) ++first;
          if (first != e) consider(first);
        }
      }
      if (pick < 0) break;
      write(pick);
    }
    if (remaining == 0) break;
    // The most common colours among the cells left (or any colour, by what its change and
    // the move to its nearest cell cost together); of those equally good, the one with the
    // first cell in screen order (or the nearest cell).
    int most = 0;
    for (int u = 0; u < n_used; ++u) most = std::max(most, left[static_cast<size_t>(used[static_cast<size_t>(u)])]);
    int first = -1, first_cost = 0;
    for (int u = 0; u < n_used && most > 0; ++u) {
      const int p = used[static_cast<size_t>(u)];
      if (left[static_cast<size_t>(p)] == 0 || (!nearest && left[static_cast<size_t>(p)] != most)) continue;
      const int change = nearest ? change_bytes(p / 17, p % 17) : 0;
      for (int j = head[static_cast<size_t>(p)]; j < start[static_cast<size_t>(p) + 1]; ++j) {
        int i = cells[static_cast<size_t>(j)];
        if (settled(i)) continue;
        if (nearest && first >= 0 && change + move_floor(i / kCols, i % kCols) >= first_cost) continue;
        int cost = nearest ? change + best_move(i / kCols, i % kCols).len : i;
        if (first < 0 || cost < first_cost) first = i, first_cost = cost;
        if (!nearest) break;
      }
    }
    if (first >= 0) write(first);
  }
}

// Each next cell the one that costs least to reach and colour, whatever its colour: where a
// colour change is short (the 16-colour codes) the cursor stays in one area rather than
// crossing the screen once for each colour.
void FrameEncoder::write_cheapest(const std::vector<int>& todo, std::string& out) {
  std::vector<int> left(todo);
  while (!left.empty()) {
    size_t pick = 0;
    int pick_cost = -1;
    for (size_t j = 0; j < left.size();) {
      const auto i = static_cast<size_t>(left[j]);
      if (next_[i] == term_.cells[i]) {  // written on the way
        left[j] = left.back();
        left.pop_back();
        continue;
      }
      const int r = left[j] / kCols, c = left[j] % kCols;
      const int change = change_bytes(fg_of(next_[i]), bg_of(next_[i]));
      if (pick_cost < 0 || change + move_floor(r, c) < pick_cost ||
          (change + move_floor(r, c) == pick_cost && left[j] < left[pick])) {
        int cost = change + write_cost(r, c);
        if (pick_cost < 0 || cost < pick_cost || (cost == pick_cost && left[j] < left[pick])) pick = j, pick_cost = cost;
      }
      ++j;
    }
    if (pick_cost < 0) break;
    const int i = left[pick];
    left[pick] = left.back();
    left.pop_back();
    go_and_write(i / kCols, i % kCols, out);
  }
}

bool FrameEncoder::cursor_shows(const VideoMemory& screen) {
  return screen.cursor_visible && screen.cursor_row >= 0 && screen.cursor_row < screen.rows() && screen.cursor_col >= 0 &&
         screen.cursor_col < kCols;
}

void FrameEncoder::place_cursor(const VideoMemory& screen, std::string& out) {
  if (cursor_shows(screen)) {
    move_to(screen.cursor_row, screen.cursor_col, out);
    if (term_.cursor_shown != 1) out += "\x1b[?25h";
    term_.cursor_shown = 1;
  } else if (term_.cursor_shown != 0) {
    out += "\x1b[?25l";
    term_.cursor_shown = 0;
  }
}

void FrameEncoder::encode(const VideoMemory& screen, bool blink_on, std::string& out) {
  const int rows = screen.rows();
  if (term_rows_ < rows || term_cols_ < kCols) {
    draw_notice(rows, out);
    shown_frame_ = -1;
    return;
  }
  const size_t start = out.size();
  notice_ = false;
  // Only the rows that changed since the last frame (or blink in a new phase) are looked at
  // again; the others the terminal shows already.
  const size_t row_bytes = VideoMemory::kRowBytes;
  if (last_screen_.size() != static_cast<size_t>(rows) * row_bytes) {
    last_screen_.assign(static_cast<size_t>(rows) * row_bytes, 0);
    row_state_.assign(static_cast<size_t>(rows), kRowUnknown);
    row_hash_.assign(static_cast<size_t>(rows), 0);
  }
  next_.resize(static_cast<size_t>(rows) * kCols);
  has_blink_ = false;
  dirty_rows_.clear();
  for (int r = 0; r < rows; ++r) {
    const uint8_t* now = screen.data() + VideoMemory::offset(r, 0);
    uint8_t* last = &last_screen_[static_cast<size_t>(r) * row_bytes];
    uint8_t& state = row_state_[static_cast<size_t>(r)];
    bool blinks = state == kRowBlinks;
    if (state != kRowUnknown && std::memcmp(now, last, row_bytes) == 0 && !(blinks && blink_on != last_blink_on_)) {
      has_blink_ |= blinks;
      state = state == kRowBlinks ? kRowBlinks : kRowSame;
      continue;
    }
    std::memcpy(last, now, row_bytes);
    row_hash_[static_cast<size_t>(r)] = lane_hash({now, row_bytes}, static_cast<uint64_t>(r));
    blinks = false;
    for (int c = 0; c < kCols; ++c) {
      uint8_t a = now[2 * c + 1];
      blinks |= (a & 0x80) != 0;
      next_[static_cast<size_t>(r) * kCols + c] = key_of(now[2 * c], a, blink_on);
    }
    has_blink_ |= blinks;
    state = blinks ? kRowBlinks : kRowChanged;
    dirty_rows_.push_back(r);
  }
  last_blink_on_ = blink_on;
  bool full = !valid_ || rows != shown_rows_;
  // The frame's whole look: its cells, the blink phase where something blinks, the cursor.
  // A frame like the last one is the one the terminal shows.
  std::array<uint8_t, 20> extra{};
  {
    // A hidden cursor's place does not show.
    const bool cursor = cursor_shows(screen);
    const int vs[5] = {has_blink_ && blink_on, cursor, cursor ? screen.cursor_row : 0, cursor ? screen.cursor_col : 0, rows};
    std::memcpy(extra.data(), vs, sizeof vs);
  }
  int frame = shown_frame_;
  if (full || !dirty_rows_.empty() || extra != extra_ || frame < 0) {
    extra_ = extra;
    uint64_t hash = lane_hash(extra);
    for (uint64_t h : row_hash_) hash = (hash ^ h) * 1099511628211ull;
    frame = memo_.frame(hash, {screen.data(), static_cast<size_t>(rows) * row_bytes}, extra);
  }
  const ChangeMemo::State from = memo_state(shown_frame_);
  if (!full) {
    if (const ChangeMemo::Change* seen = memo_.find(from, frame)) {
      out += seen->bytes;
      // The terminal showed the last frame, which differs from this one in these rows only.
      for (int r : dirty_rows_)
        std::copy_n(next_.begin() + static_cast<ptrdiff_t>(r) * kCols, kCols, term_.cells.begin() + static_cast<ptrdiff_t>(r) * kCols);
      term_.sgr = SgrState{seen->after.fg, seen->after.bg, seen->after.bold};
      term_.row = seen->after.row;
      term_.col = seen->after.col;
      term_.cursor_shown = seen->after.cursor_shown;
      shown_frame_ = frame;
      return;
    }
  }
  bool moved = full;
  if (full) {
    shown_rows_ = rows;
    if (term_.cursor_shown != 0) out += "\x1b[?25l";
    term_.cursor_shown = 0;
    full_clear(out);
    valid_ = true;
  } else if (dirty_rows_.size() >= 2) {
    if (auto s = find_scroll(next_, term_.cells, rows)) apply_scroll(*s, out), moved = true;
  }
  std::vector<int> todo;
  for (int r = 0; r < rows; ++r) {
    // A row the last frame left as it is now shows what it should, unless rows moved.
    if (!moved && row_state_[static_cast<size_t>(r)] == kRowSame) continue;
    for (int i = r * kCols; i < (r + 1) * kCols; ++i)
      if (next_[static_cast<size_t>(i)] != term_.cells[static_cast<size_t>(i)]) todo.push_back(i);
  }
  if (!todo.empty()) {
    // No order wins always (colour bands favour one colour at a time, scattered cells the
    // nearest first, pictures of many colours screen order with a colour change wherever
    // the colour changes): each is tried from the same picture of the terminal and the
    // shortest is sent. An animation keeps its winner from frame to frame, so the winner
    // alone is used until the next trial of all, which comes every few frames or when the
    // change is of another size. The nearest-first search is quadratic, so only for small
    // changes.
    auto write_in = [&](Order order, std::string& o) {
      switch (order) {
        case Order::kByColour: write_grouped(todo, false, o); break;
        case Order::kNearest: write_grouped(todo, true, o); break;
        case Order::kCheapest: write_cheapest(todo, o); break;
        case Order::kScreen:
          for (int i : todo)
            if (next_[static_cast<size_t>(i)] != term_.cells[static_cast<size_t>(i)]) go_and_write(i / kCols, i % kCols, o);
          break;
      }
    };
    const bool keep = trial_.frames_left > 0 && todo.size() <= 2 * trial_.cells + 8 && 2 * todo.size() + 8 >= trial_.cells &&
                      (trial_.winner != Order::kNearest || todo.size() <= kNearestLimit) &&
                      (trial_.winner != Order::kCheapest || todo.size() <= kCheapestLimit);
    if (keep) {
      --trial_.frames_left;
      write_in(trial_.winner, out);
    } else {
      const Shown before = term_;
      std::string best, candidate;
      Shown best_term;
      for (Order order : {Order::kByColour, Order::kNearest, Order::kScreen, Order::kCheapest}) {
        if (order == Order::kNearest && todo.size() > kNearestLimit) continue;
        if (order == Order::kCheapest && todo.size() > kCheapestLimit) continue;
        candidate.clear();
        term_ = before;
        write_in(order, candidate);
        if (best.empty() || candidate.size() < best.size())
          best.swap(candidate), best_term = std::move(term_), trial_.winner = order;
      }
      term_ = std::move(best_term);
      out += best;
      trial_.cells = todo.size();
      trial_.frames_left = kTrialEvery - 1;
    }
  }
  place_cursor(screen, out);
  // Kept where the terminal now shows exactly this frame.
  if (term_.cells != next_) {
    shown_frame_ = -1;
    return;
  }
  if (!full) memo_.add(from, frame, out.substr(start), memo_state(frame));
  shown_frame_ = frame;
}

ChangeMemo::State FrameEncoder::memo_state(int frame) const {
  return {frame, term_.sgr.fg, term_.sgr.bg, term_.sgr.bold, term_.row, term_.col, term_.cursor_shown};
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
      out += glyph(ch_of(k));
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
