/*
 * Writes a cell picture as ANSI bytes, either row by row or cell by cell in shuffled order. Both
 * writers carry the attribute the console holds at that point and ask Sgr only for the difference.
 * They start from 07h and leave the console in 07h at the end.
 */
#include "pack/packtool/art_ansi.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "platform/screen/attribute_sgr.h"

namespace packtool {

namespace {

// SGR text that takes the console from attribute `from` to `to`.
std::string Sgr(int from, int to) {
  std::string s;
  // SGR can switch bold and blink on one by one, but here they go off only through a full reset.
  // After it both colours are sent again: 1Fh to 07h gives "0;37;40".
  bool reset = ((from & 0x08) && !(to & 0x08)) || ((from & 0x80) && !(to & 0x80));
  if (reset) from = 0x07, s = "0";
  auto add = [&](const std::string& p) { s += (s.empty() ? "" : ";") + p; };
  if ((to & 0x08) && !(from & 0x08)) add("1");
  if ((to & 0x80) && !(from & 0x80)) add("5");
  if ((to & 7) != (from & 7) || reset) add(std::to_string(pc::sgr_foreground(static_cast<uint8_t>(to))));
  if (((to >> 4) & 7) != ((from >> 4) & 7) || reset)
    add(std::to_string(pc::sgr_background(static_cast<uint8_t>(to))));
  return s.empty() ? "" : "\x1b[" + s + "m";
}

bool Blank(const ArtCell& c) { return c.ch == ' ' && c.attr == 0x07; }

}  // namespace

std::string AnsiScattered(const ArtPicture& pic) {
  const auto& cells = pic.cells;
  std::vector<std::pair<int, int>> spots;
  for (size_t r = 0; r < cells.size(); ++r) {
    for (size_t x = 0; x < cells[r].size(); ++x) {
      if (!Blank(cells[r][x])) spots.emplace_back(static_cast<int>(r), static_cast<int>(x));
    }
  }
  // The same seed gives the same order on each run with the same standard library.
  std::mt19937 rng(pic.seed);
  std::shuffle(spots.begin(), spots.end(), rng);
  // Plain blanks are not sent, so the screen has to be cleared first.
  std::string out = "\x1b[0m\x1b[2J";
  int attr = 0x07;
  char buf[32];
  for (auto [r, x] : spots) {
    const ArtCell& c = cells[r][x];
    std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, x + 1);
    out += buf;
    // The difference is taken from the cell painted just before, not from a neighbour on the
    // screen.
    out += Sgr(attr, c.attr);
    attr = c.attr;
    out.push_back(static_cast<char>(c.ch));
  }
  std::snprintf(buf, sizeof buf, "\x1b[0m\x1b[%zu;1H", std::min<size_t>(cells.size(), 25));
  out += buf;
  return out;
}

std::string AnsiInRows(const ArtPicture& pic) {
  const auto& cells = pic.cells;
  std::string out;
  int attr = 0x07;
  for (size_t r = 0; r < cells.size(); ++r) {
    const auto& row = cells[r];
    size_t end = row.size();
    while (end > 0 && Blank(row[end - 1])) --end;
    for (size_t x = 0; x < end;) {
      size_t run = 0;
      while (x + run < end && Blank(row[x + run])) ++run;
      // A cursor move costs four bytes, so shorter runs stay spaces. After a coloured background,
      // one blank is written first to bring back 07h: a run of 10 becomes a space and a move of 9.
      if (run >= 4 && (attr & 0x70) == 0) {
        out += "\x1b[" + std::to_string(run) + "C";
        x += run;
        continue;
      }
      out += Sgr(attr, row[x].attr);
      attr = row[x].attr;
      out.push_back(static_cast<char>(row[x].ch));
      ++x;
    }
    if (attr != 0x07) out += "\x1b[0m", attr = 0x07;
    // A row of 80 columns has already moved the cursor down by wrapping; the last row gets
    // no line end, which on the screen's last row would scroll the picture up.
    if (end < 80 && r + 1 < cells.size()) out += "\r\n";
  }
  return out;
}

}  // namespace packtool
