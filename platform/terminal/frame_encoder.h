#pragma once
// Turns frames of video memory into the bytes that bring a terminal from the last frame it
// showed to this one: only the cells that changed, short cursor moves, colour changes only
// where the colour changes, the terminal's own scrolling where rows moved. Pure: no I/O.
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/colours.h"
#include "terminal/term_caps.h"

namespace pc {

class VideoMemory;

class FrameEncoder {
 public:
  explicit FrameEncoder(const TermCaps& caps = {});

  // What the terminal can do; a change repaints in full at the next frame.
  void set_caps(const TermCaps& caps);
  const TermCaps& caps() const { return caps_; }

  // The terminal's size; a change repaints in full at the next frame.
  void set_terminal_size(int rows, int cols);
  // Forget what the terminal shows: the next frame is a full repaint.
  void invalidate() { valid_ = false; }

  // Appends the bytes for this frame. blink_on: the phase of blinking cells.
  void encode(const VideoMemory& screen, bool blink_on, std::string& out);
  // True when the last frame had blinking cells (so the presenter redraws by itself).
  bool has_blink() const { return has_blink_; }

  // The final screen for the normal screen after leaving the alternate one: the rows down to
  // the cursor's row, trailing blank rows and blanks at row ends left out, each row ended by
  // CR LF, colours reset at the end.
  std::string final_screen(const VideoMemory& screen) const;

  // The notice shown when the terminal (term_rows x term_cols) is smaller than the screen.
  static std::string notice_text(int rows, int term_rows, int term_cols);

 private:
  using Key = uint32_t;  // what a cell looks like: glyph, foreground, background
  static constexpr Key kUnknown = 0xFFFFFFFFu;
  static constexpr int kAny = 0x10;  // a colour that does not show in this cell
  static Key key_of(uint8_t ch, uint8_t attr, bool blink_on);
  static int fg_of(Key k) { return (k >> 8) & 0x1F; }
  static int bg_of(Key k) { return (k >> 16) & 0x1F; }
  static uint8_t ch_of(Key k) { return k & 0xFF; }

  void full_clear(std::string& out);
  void draw_notice(int rows, std::string& out);
  bool try_scroll(int rows, std::string& out);
  struct Move {
    enum Kind { kNone, kAbsolute, kFeed, kDown, kUp, kReturn, kForward, kBack, kBackspaces, kColumn };
    Kind vertical, horizontal;
    int len;
  };
  // Above this many changed cells, cells are written in screen order.
  static constexpr size_t kGroupLimit = 4000;
  // Up to this many, a nearest-cell-first order is tried as well (its search is quadratic).
  static constexpr size_t kNearestLimit = 300;
  Move best_move(int r, int c) const;
  void move_to(int r, int c, std::string& out);
  Key passing_key(size_t i) const;
  int bridge_cost(int r, int c) const;
  int write_cost(int r, int c) const;  // bytes to get to (r, c) from the cursor
  // Writes the cells of todo_ grouped by colour (see encode).
  void write_grouped(bool nearest, std::string& out);
  void go_and_write(int r, int c, std::string& out);
  void write_cell(int r, int c, Key k, std::string& out);
  void place_cursor(const VideoMemory& screen, std::string& out);
  bool compatible(Key k) const;

  TermCaps caps_;
  ColourDepth depth_;
  bool bold_bright_;
  int term_rows_ = 25;
  int term_cols_ = 80;
  bool valid_ = false;
  bool notice_ = false;
  int shown_rows_ = 0;
  std::vector<Key> shown_;  // what the terminal shows now, 80 a row
  std::vector<Key> next_;
  std::vector<int> todo_;
  SgrState sgr_;
  int cur_row_ = -1, cur_col_ = -1;  // terminal cursor, -1 unknown
  int cursor_shown_ = -1;            // -1 unknown, 0 hidden, 1 shown
  bool has_blink_ = false;
};

}  // namespace pc
