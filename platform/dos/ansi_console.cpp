/*
 * Runs bytes through the ANSI interpreter and puts the result in video memory. AnsiConsole holds
 * only references: each write builds a fresh AnsiState over a ScreenSurface, loads it from the
 * screen's cursor and the ConsoleState, runs the bytes and stores the values back.
 */
#include "platform/dos/ansi_console.h"

#include <algorithm>

#include "platform/dos/ansi_state.h"
#include "platform/machine.h"

namespace pc::dos {

namespace {

constexpr int kCols = VideoMemory::kColumns;

// The shown screen of video memory, which scrolls as a whole.
class ScreenSurface : public AnsiSurface {
 public:
  explicit ScreenSurface(VideoMemory& screen) : screen_(screen) {}
  int rows() const override { return screen_.rows(); }
  int cols() const override { return kCols; }
  void put(int row, int col, uint8_t ch, const AnsiPen& pen) override { screen_.put(row, col, ch, pen.attr); }
  void copy_cell(int row, int from, int to) override {
    screen_.put(row, to, screen_.ch(row, from), screen_.attr(row, from));
  }
  void blank(int row, int col, const AnsiPen& pen) override { screen_.put(row, col, ' ', pen.attr); }
  void copy_row(int from, int to) override {
    for (int c = 0; c < kCols; ++c) screen_.put(to, c, screen_.ch(from, c), screen_.attr(from, c));
  }
  bool scroll(const AnsiPen* blank) override {
    int rows = screen_.rows();
    uint8_t* d = screen_.data();
    // Source and target overlap, which std::copy allows here because the target starts before the
    // source.
    std::copy(d + VideoMemory::kRowBytes, d + rows * VideoMemory::kRowBytes, d);
    // Without a pen the new bottom row gets attribute 07h.
    uint8_t attr = blank ? blank->attr : 0x07;
    for (int c = 0; c < kCols; ++c) screen_.put(rows - 1, c, ' ', attr);
    return true;
  }
  void erase_page(const AnsiPen& pen) override { screen_.clear(pen.attr); }

 private:
  VideoMemory& screen_;
};

}  // namespace

AnsiConsole::AnsiConsole(Machine& m) : AnsiConsole(m.screen, m.dos().console) {}

void AnsiConsole::write(std::string_view bytes) {
  ScreenSurface surface(screen_);
  AnsiState s(surface, kDosConsoleProfile);
  // A cursor outside the screen is brought to the nearest cell: row 30 on a 25-row screen becomes
  // 24.
  s.row = std::clamp(screen_.cursor_row, 0, screen_.rows() - 1);
  s.col = std::clamp(screen_.cursor_col, 0, kCols - 1);
  s.pen.attr = st_.attr;
  s.saved_row = st_.saved_row;
  s.saved_col = st_.saved_col;
  s.wrap = st_.wrap;
  s.write(bytes, st_.pending);
  // AnsiState ends with this call, so without copying back the next write would begin at the old
  // position and colour.
  screen_.cursor_row = s.row;
  screen_.cursor_col = s.col;
  st_.attr = s.pen.attr;
  st_.saved_row = s.saved_row;
  st_.saved_col = s.saved_col;
  st_.wrap = s.wrap;
}

}  // namespace pc::dos
