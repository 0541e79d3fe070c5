/*
 * Replays captured screens through ncurses into a temporary file and takes growth of that file as
 * the byte count. The first frame is drawn before counting starts, later ones add up to the
 * changes total, and a forced redraw of the last gives the repaint cost.
 */
#include "bench/ncurses_frames.h"

#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/terminal/colours.h"

namespace bench_replay {
namespace {

int colour_for(int pc, const std::string& term) {
  if (term == "xterm-direct") return static_cast<int>(pc::kVgaPalette[pc]);
  if (term == "xterm-256color") return pc::nearest_256(pc);
  return (pc & 8) | pc::terminal_index(pc);
}

// Flushes first, since bytes still in the stdio buffer would be missing from fstat's size.
long file_size(FILE* f) {
  fflush(f);
  struct stat st {};
  fstat(fileno(f), &st);
  return static_cast<long>(st.st_size);
}

}  // namespace

CursesBytes ncurses_bytes(const std::vector<Screen>& frames, const std::string& term) {
  CursesBytes result;
  if (frames.empty()) return result;
  std::setlocale(LC_ALL, "C.UTF-8");
  // Must precede newterm: the output is a plain file, which has no window size to query.
  setenv("LINES", std::to_string(frames[0].rows).c_str(), 1);
  setenv("COLUMNS", std::to_string(frames[0].cols).c_str(), 1);
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* scr = newterm(term.c_str(), out, in);
  if (!scr) {
    std::fclose(out);
    std::fclose(in);
    return result;
  }
  start_color();
  curs_set(0);
  std::map<std::pair<int, int>, int> pairs;
  auto pair_of = [&](int fg, int bg) {
    // Numbering starts at 1 because pair 0 is ncurses' default pair.
    auto [it, fresh] = pairs.try_emplace({fg, bg}, static_cast<int>(pairs.size()) + 1);
    if (fresh) init_extended_pair(it->second, colour_for(fg, term), colour_for(bg, term));
    return it->second;
  };
  auto draw = [&](const Screen& s) {
    for (int r = 0; r < s.rows; ++r)
      for (int c = 0; c < s.cols; ++c) {
        const Cell& cell = s.at(r, c);
        wchar_t wc[2] = {static_cast<wchar_t>(cell.ch), 0};
        cchar_t cc;
        int pair = pair_of(cell.fg < 0 ? 7 : cell.fg, cell.bg);
        // The pair goes through the last argument as an int, so numbers beyond short's range fit.
        setcchar(&cc, wc, A_NORMAL, 0, &pair);
        mvadd_wch(r, c, &cc);
      }
    refresh();
  };
  draw(frames[0]);
  long before = file_size(out);
  for (size_t i = 1; i < frames.size(); ++i) draw(frames[i]);
  long after = file_size(out);
  result.changes = static_cast<double>(after - before);
  // Without clearok this refresh would find nothing changed and send almost nothing.
  clearok(stdscr, TRUE);
  refresh();
  result.repaint = static_cast<double>(file_size(out) - after);
  endwin();
  delscreen(scr);
  std::fclose(out);
  std::fclose(in);
  return result;
}

}  // namespace bench_replay
