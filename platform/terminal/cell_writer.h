#pragma once
// How to bring the terminal's cells to the next frame's: cursor moves by byte count, colour
// changes only where the colour changes, repeats and erases where the terminal takes them,
// its own scrolling, the cursor; and the orders the changed cells can be written in, tried
// against each other. It keeps what the terminal shows. Private to the encoder. Pure: no I/O.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/cell_key.h"
#include "platform/terminal/frame_encoder.h"
#include "platform/terminal/scroll_finder.h"
#include "platform/terminal/term_caps.h"

namespace pc::encoding {

class CellWriter {
 public:
  // What the terminal shows: its cells (80 a row, kUnknown where not known), its colours,
  // its cursor. Copied as a whole where a frame is tried several ways.
  struct Shown {
    std::vector<Key> cells;
    SgrState sgr;
    int row = -1, col = -1;  // -1 unknown; the row stays known after the last column
    int cursor_shown = -1;   // -1 unknown, 0 hidden, 1 shown
  };

  void set_caps(const TermCaps& caps);
  void set_terminal_size(int rows, int cols);
  void set_order(WriteOrder order) { forced_ = order; }

  Shown& shown() { return term_; }
  const Shown& shown() const { return term_; }

  // Erases the terminal for a frame of `rows` rows (the cells are then known, or unknown
  // where the erase leaves them in colours the screen has not).
  void full_clear(int rows, std::string& out);
  // Moves the rows with the terminal's scrolling.
  void apply_scroll(const Scroll& s, std::string& out);
  // Writes the cells `todo` (row * 80 + column) so that the terminal shows `next` there.
  void write(const std::vector<int>& todo, const std::vector<Key>& next, std::string& out);
  void place_cursor(const VideoMemory& screen, std::string& out);
  void hide_cursor(std::string& out);
  // The bytes of a glyph for this terminal: UTF-8, or the PC's own byte (see term_caps.h).
  std::string_view glyph(uint8_t ch) const;
  // The colours of key k from state st, as this terminal is written to (no tracking).
  void append_colours(std::string& out, SgrState& st, Key k) const;

 private:
  struct Move {
    enum Kind {
      kNone,
      kAbsolute,
      kFeed,
      kDown,
      kUp,
      kReverseIndex,
      kReturn,
      kForward,
      kBack,
      kBackspaces,
      kColumn
    };
    Kind vertical, horizontal;
    int len;
  };
  // Up to this many changed cells, a nearest-cell-first order is tried as well.
  static constexpr size_t kNearestLimit = 300;
  // Up to this many changed cells, each next cell is the cheapest of all to reach and colour.
  static constexpr size_t kCheapestLimit = 64;
  static constexpr int kTrialEvery = 8;
  struct Trial {
    WriteOrder winner = WriteOrder::kByColour;
    size_t cells = 0;     // changed cells in the trial's frame
    int frames_left = 0;  // frames the winner is used for before the next trial
  };

  // The frame's and the terminal's key of cell i (never negative).
  Key next_at(int i) const { return (*next_)[static_cast<size_t>(i)]; }
  Key shown_at(int i) const { return term_.cells[static_cast<size_t>(i)]; }
  Move best_move(int r, int c) const;
  void move_to(int r, int c, std::string& out);
  Key passing_key(size_t i) const;
  int bridge_cost(int r, int c, int limit) const;
  // No move to (r, c) takes fewer bytes than this (a bridge neither: a byte a cell). Here,
  // as the write orders ask it of nearly every cell.
  int move_floor(int r, int c) const {
    if (term_.row < 0) return 3;
    const int d = r - term_.row;
    return (d > 0 ? (d < 3 ? d : 3) : d < 0 ? 2 : 0) + (c != term_.col);
  }
  // Bytes to get to (r, c) from the cursor.
  int write_cost(int r, int c) const {
    const int move = best_move(r, c).len;
    const int bridge = bridge_cost(r, c, move);
    return bridge >= 0 && bridge < move ? bridge : move;
  }
  void go_and_write(int r, int c, std::string& out);
  bool erase_run(int r, int c, std::string& out);
  void write_cell(int r, int c, Key k, std::string& out);
  void advance_after(int r, int c);  // the cursor after writing cell (r, c)
  bool compatible(Key k) const;
  int colour_bytes(int c, bool fg) const {
    if (c & kRgbColour) return rgb_bytes(c);
    return fg ? fg_bytes_[static_cast<size_t>(c)] : bg_bytes_[static_cast<size_t>(c)];
  }
  int rgb_bytes(int c) const;
  // About the bytes of the colour change to fg/bg (kAny: either) from the terminal's colours;
  // for choosing an order only.
  int change_bytes(int fg, int bg) const;

  // The write orders (write_orders.cpp).
  static bool fits(WriteOrder order, size_t cells);
  void write_in(WriteOrder order, const std::vector<int>& todo, std::string& out);
  // The changed cells grouped by colour. nearest: nearest cell first, and the next colour
  // the one cheapest to change to and reach, not the most common one left.
  void write_grouped(const std::vector<int>& todo, bool nearest, std::string& out);
  void write_cheapest(const std::vector<int>& todo, std::string& out);

  TermCaps caps_;
  ColourDepth depth_ =
      ColourDepth::k24bit;  // how PC colours are written: 16 where the palette is the VGA one
  std::array<int, 16> fg_bytes_{}, bg_bytes_{};  // an SGR's parameters for each PC colour
  int term_rows_ = 25, term_cols_ = 80;
  Shown term_;
  const std::vector<Key>* next_ = nullptr;  // the frame being written
  Trial trial_;
  // write_grouped's working arrays, kept so that a frame allocates nothing.
  struct Scratch {
    std::vector<Key> wide;
    std::vector<int> pair_at, start, head, left, used, cells, fill;
    std::vector<char> done;
  };
  Scratch scratch_;
  WriteOrder forced_ = WriteOrder::kTrial;
};

}  // namespace pc::encoding
