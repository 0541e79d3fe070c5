/*
 * Turns the screen's true-colour cells into escape sequences, sending a cursor move or colour
 * change only when the previous cell has not already left the terminal in the needed state. A
 * separate check walks two cell lists side by side, comparing positions and not colours. Neither
 * keeps anything between calls.
 */
#include "platform/terminal/true_colour_cells.h"

#include "platform/cp437/cp437.h"

namespace pc {
namespace {

void append_colour(std::string& out, bool fg, uint32_t rgb, ColourDepth depth) {
  if (depth == ColourDepth::k256) {
    out += fg ? "38;5;" : "48;5;";
    out += std::to_string(nearest_256_rgb(rgb));
    return;
  }
  append_rgb(out, fg, rgb);
}

}  // namespace

void append_true_colour_cells(const VideoMemory& screen, ColourDepth depth, int term_rows, int term_cols, std::string& out) {
  if (depth == ColourDepth::k16 || screen.true_colour.empty()) return;
  // A terminal too small for the screen shows the encoder's notice instead.
  if (term_rows < screen.rows() || term_cols < VideoMemory::kColumns) return;
  // Split in two because \x1b7 would be read as one hex escape.
  out += "\x1b" "7";
  int row = -1, col = -1;
  uint32_t fg = 0, bg = 0;
  // Black on black is a real pair, so the zeros above cannot mean unset; without this flag such a
  // first cell would keep the frame's colours.
  bool coloured = false;
  for (const auto& c : screen.true_colour) {
    if (c.row >= screen.rows()) continue;
    // Terminal positions count from 1: cell (3, 11) is sent as row 4, column 12.
    if (c.row != row || c.col != col) out += "\x1b[" + std::to_string(c.row + 1) + ';' + std::to_string(c.col + 1) + 'H';
    if (!coloured || c.fg != fg || c.bg != bg) {
      out += "\x1b[0;";
      append_colour(out, true, c.fg, depth);
      out += ';';
      append_colour(out, false, c.bg, depth);
      out += 'm';
      fg = c.fg;
      bg = c.bg;
      coloured = true;
    }
    out += cp437_glyph(screen.ch(c.row, c.col));
    row = c.row;
    col = c.col + 1;
    // At the last column the terminal holds its wrap; the next cell always moves.
    if (col >= VideoMemory::kColumns) row = -1;
  }
  out += "\x1b" "8";
}

bool covers(const std::vector<VideoMemory::TrueColourCell>& after, const std::vector<VideoMemory::TrueColourCell>& before) {
  size_t j = 0;
  for (const auto& b : before) {
    while (j < after.size() && (after[j].row < b.row || (after[j].row == b.row && after[j].col < b.col))) ++j;
    if (j == after.size() || after[j].row != b.row || after[j].col != b.col) return false;
  }
  return true;
}

}  // namespace pc
