#include "platform/terminal/cell_writer.h"

#include <algorithm>

#include "platform/cp437/cp437.h"

namespace pc::encoding {
namespace {

// Cells are numbered row * 80 + column; r and c are never negative here.
size_t cell_index(int r, int c) { return static_cast<size_t>(r) * kCols + static_cast<size_t>(c); }

int digits(int v) { return v >= 100 ? 3 : v >= 10 ? 2 : 1; }

void csi(std::string& out, int n, char final, int omit_if = -1) {
  out += "\x1b[";
  if (n != omit_if) out += std::to_string(n);
  out += final;
}

}  // namespace

void CellWriter::set_caps(const TermCaps& caps) {
  caps_ = caps;
  // With the palette set to the VGA colours the 16-colour codes are exact and much shorter.
  depth_ = caps.vga_palette ? ColourDepth::k16 : caps.depth;
  for (size_t c = 0; c < 16; ++c) {
    std::string s;
    SgrState st;
    append_sgr(s, st, static_cast<int>(c), -1, depth_, caps.bold_bright, caps.depth);
    fg_bytes_[c] = static_cast<int>(s.size()) - 3;
    s.clear();
    append_sgr(s, st, -1, static_cast<int>(c), depth_, caps.bold_bright, caps.depth);
    bg_bytes_[c] = static_cast<int>(s.size()) - 3;
  }
}

void CellWriter::set_terminal_size(int rows, int cols) {
  term_rows_ = rows;
  term_cols_ = cols;
}

void CellWriter::append_colours(std::string& out, SgrState& st, Key k) const {
  const int fg = fg_of(k), bg = bg_of(k);
  append_sgr(out, st, fg == kAny ? -1 : fg, bg == kAny ? -1 : bg, depth_, caps_.bold_bright, caps_.depth);
}

std::string_view CellWriter::glyph(uint8_t ch) const {
  return caps_.cp437 ? cp437_wire_byte(ch) : cp437_glyph(ch);
}

void CellWriter::hide_cursor(std::string& out) {
  if (term_.cursor_shown != 0) out += "\x1b[?25l";
  term_.cursor_shown = 0;
}

void CellWriter::full_clear(int rows, std::string& out) {
  if (term_cols_ > kCols) {
    // Beside the PC screen a wider terminal keeps its own default colours: the erase is in
    // those, and every cell of the screen is written.
    out += "\x1b[0m\x1b[2J";
    term_.sgr = SgrState{};
    term_.row = term_.col = -1;
    term_.cells.assign(static_cast<size_t>(rows) * kCols, kUnknown);
    return;
  }
  // Black everywhere, also below the PC screen on a taller terminal (erase takes the
  // current background where the terminal has bce; elsewhere every cell is written).
  out += "\x1b[0m";
  term_.sgr = SgrState{};
  append_sgr(out, term_.sgr, -1, 0, depth_, caps_.bold_bright, caps_.depth);
  out += "\x1b[2J";
  term_.row = term_.col = -1;
  term_.cells.assign(static_cast<size_t>(rows) * kCols, caps_.bce ? make_key(' ', kAny, 0) : kUnknown);
}

// The cheapest way from the terminal's cursor to (r, c) by byte count: an absolute position,
// or a vertical step (line feeds, reverse index, up, down) followed by a horizontal one (CR, forward, back,
// backspaces, column).
CellWriter::Move CellWriter::best_move(int r, int c) const {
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

void CellWriter::move_to(int r, int c, std::string& out) {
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
Key CellWriter::passing_key(size_t i) const {
  Key k = (*next_)[i];
  if (compatible(k)) return k;
  if (k != term_.cells[i] && term_.sgr.bg >= 0) return make_key(' ', kAny, term_.sgr.bg);
  return kUnknown;
}

// Writing the cells up to column c instead of moving over them: their bytes, or -1 where
// that cannot be done without a colour change or would cost more than `limit`.
int CellWriter::bridge_cost(int r, int c, int limit) const {
  if (r != term_.row || term_.col < 0 || c <= term_.col) return -1;
  int bytes = 0;
  for (int g = term_.col; g < c; ++g) {
    Key k = passing_key(cell_index(r, g));
    if (k == kUnknown) return -1;
    bytes += static_cast<int>(glyph(ch_of(k)).size());
    if (bytes > limit) return -1;
  }
  return bytes;
}

void CellWriter::go_and_write(int r, int c, std::string& out) {
  int move = best_move(r, c).len;
  int bridge = bridge_cost(r, c, move);
  if (bridge >= 0 && bridge <= move)
    for (int g = term_.col; g < c; ++g) write_cell(r, g, passing_key(cell_index(r, g)), out);
  move_to(r, c, out);
  const size_t i = cell_index(r, c);
  const Key k = (*next_)[i];
  if (caps_.ech && caps_.bce && fg_of(k) == kAny && erase_run(r, c, out)) return;
  write_cell(r, c, k, out);
  if (!caps_.rep) return;
  // The same cell again to the right: one repeat instead of the glyphs, where shorter (and
  // after a multi-byte glyph only where the terminal repeats those).
  int last = c;
  for (int g = c + 1; g < kCols && (*next_)[cell_index(r, g)] == k; ++g)
    if (term_.cells[cell_index(r, g)] != k) last = g;
  const int n = last - c;
  if (n == 0) return;
  const auto glyph_bytes = static_cast<int>(glyph(ch_of(k)).size());
  if ((glyph_bytes > 1 && !caps_.rep_wide) || 3 + (n > 1 ? digits(n) : 0) >= n * glyph_bytes) return;
  csi(out, n, 'b', 1);
  for (int g = c + 1; g <= last; ++g) term_.cells[cell_index(r, g)] = k;
  advance_after(r, last);
}

int CellWriter::rgb_bytes(int c) const {
  if (caps_.depth == ColourDepth::k256) return 8;  // about: 38;5;nnn
  return 7 + digits(c >> 16 & 0xFF) + digits(c >> 8 & 0xFF) + digits(c & 0xFF);
}

int CellWriter::change_bytes(int fg, int bg) const {
  bool set_fg = fg != kAny && fg != term_.sgr.fg, set_bg = bg != kAny && bg != term_.sgr.bg;
  if (!set_fg && !set_bg) return 0;
  return 3 + (set_fg ? colour_bytes(fg, true) : 0) + (set_bg ? colour_bytes(bg, false) : 0) +
         (set_fg && set_bg);
}

// A run of blanks in one background from the cursor on, erased instead of written where that
// is shorter, with room for the move on that the erase leaves (the cursor stays).
bool CellWriter::erase_run(int r, int c, std::string& out) {
  const size_t i = cell_index(r, c);
  const Key k = (*next_)[i];
  int last = c;
  for (int g = c + 1; g < kCols && (*next_)[cell_index(r, g)] == k; ++g)
    if (term_.cells[cell_index(r, g)] != k) last = g;
  const int n = last - c + 1;
  constexpr int kMoveOn = 4;
  if (3 + (n > 1 ? digits(n) : 0) + kMoveOn >= n) return false;
  append_sgr(out, term_.sgr, -1, bg_of(k), depth_, caps_.bold_bright, caps_.depth);
  csi(out, n, 'X', 1);
  std::fill_n(term_.cells.begin() + static_cast<ptrdiff_t>(i), n, k);
  term_.row = r;
  term_.col = c;
  return true;
}

bool CellWriter::compatible(Key k) const {
  int fg = fg_of(k), bg = bg_of(k);
  return (fg == kAny || fg == term_.sgr.fg) && (bg == kAny || bg == term_.sgr.bg);
}

void CellWriter::advance_after(int r, int c) {
  term_.row = r;
  // At the last column without wrap the cursor stays on the row; its column varies.
  term_.col = c + 1 < kCols || term_cols_ > kCols ? c + 1 : -1;
}

void CellWriter::write_cell(int r, int c, Key k, std::string& out) {
  int fg = fg_of(k), bg = bg_of(k);
  append_sgr(out, term_.sgr, fg == kAny ? -1 : fg, bg == kAny ? -1 : bg, depth_, caps_.bold_bright,
             caps_.depth);
  out += glyph(ch_of(k));
  term_.cells[cell_index(r, c)] = k;
  advance_after(r, c);
}

void CellWriter::apply_scroll(const Scroll& s, std::string& out) {
  bool whole = s.top == 0 && s.bottom == term_rows_ - 1;
  if (!whole) out += "\x1b[" + std::to_string(s.top + 1) + ";" + std::to_string(s.bottom + 1) + "r";
  const int m = std::abs(s.by);
  // The rows that come in are blank in the current background only where the terminal has
  // bce. They come in across the terminal's whole width, so on a wider one in its default
  // background, which is no colour of the screen's.
  if (term_cols_ > kCols && term_.sgr.bg != -1) {
    out += "\x1b[49m";
    term_.sgr.bg = -1;
  }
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

void CellWriter::place_cursor(const VideoMemory& screen, std::string& out) {
  if (cursor_shows(screen)) {
    move_to(screen.cursor_row, screen.cursor_col, out);
    if (term_.cursor_shown != 1) out += "\x1b[?25h";
    term_.cursor_shown = 1;
  } else if (term_.cursor_shown != 0) {
    out += "\x1b[?25l";
    term_.cursor_shown = 0;
  }
}

}  // namespace pc::encoding
