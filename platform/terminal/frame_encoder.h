#pragma once
// Turns frames of video memory into the bytes that bring a terminal from the last frame it
// showed to this one: only the cells that changed, short cursor moves, colour changes only
// where the colour changes, the terminal's own scrolling where rows moved, repeats where the
// terminal takes them. Full blocks go out as blanks in their colour, so no terminal draws
// a seam through solid areas. Pure: no I/O.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/change_memo.h"
#include "platform/terminal/colours.h"
#include "platform/terminal/scroll_finder.h"
#include "platform/terminal/term_caps.h"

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
  void invalidate() {
    valid_ = false;
    notice_ = false;  // a terminal given back and taken again shows nothing of it
    shown_frame_ = -1;
  }
  // Whether the terminal shows the too-small notice instead of the screen.
  bool notice_shown() const { return notice_; }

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
  static Key make_key(uint8_t ch, int fg, int bg) {
    return static_cast<Key>(ch) | static_cast<Key>(fg) << 8 | static_cast<Key>(bg) << 16;
  }
  Key key_of(uint8_t ch, uint8_t attr, bool blink_on) const;
  // The bytes of a glyph for this terminal: UTF-8, or the PC's own byte (see term_caps.h).
  std::string_view glyph(uint8_t ch) const;
  static int fg_of(Key k) { return (k >> 8) & 0x1F; }
  static int bg_of(Key k) { return (k >> 16) & 0x1F; }
  static uint8_t ch_of(Key k) { return k & 0xFF; }

  // What the terminal shows: its cells (80 a row, kUnknown where not known), its colours,
  // its cursor. Copied as a whole where a frame is tried two ways.
  struct Shown {
    std::vector<Key> cells;
    SgrState sgr;
    int row = -1, col = -1;  // -1 unknown; the row stays known after the last column
    int cursor_shown = -1;   // -1 unknown, 0 hidden, 1 shown
  };

  void full_clear(std::string& out);
  void draw_notice(int rows, std::string& out);
  void apply_scroll(const Scroll& s, std::string& out);
  struct Move {
    enum Kind { kNone, kAbsolute, kFeed, kDown, kUp, kReverseIndex, kReturn, kForward, kBack, kBackspaces, kColumn };
    Kind vertical, horizontal;
    int len;
  };
  // Up to this many changed cells, a nearest-cell-first order is tried as well.
  static constexpr size_t kNearestLimit = 300;
  // The orders a frame's cells can be written in, and the last trial of them all.
  enum class Order { kByColour, kNearest, kScreen, kCheapest };
  // Up to this many changed cells, each next cell is the cheapest of all to reach and colour.
  static constexpr size_t kCheapestLimit = 64;
  static constexpr int kTrialEvery = 8;
  struct Trial {
    Order winner = Order::kByColour;
    size_t cells = 0;     // changed cells in the trial's frame
    int frames_left = 0;  // frames the winner is used for before the next trial
  };
  Trial trial_;
  Move best_move(int r, int c) const;
  void move_to(int r, int c, std::string& out);
  Key passing_key(size_t i) const;
  int bridge_cost(int r, int c, int limit) const;
  int move_floor(int r, int c) const;
  int write_cost(int r, int c) const;  // bytes to get to (r, c) from the cursor
  // Writes the changed cells grouped by colour (see encode). nearest: nearest cell first, and
  // the next colour is the one cheapest to change to and reach, not the most common one left.
  void write_grouped(const std::vector<int>& todo, bool nearest, std::string& out);
  void write_cheapest(const std::vector<int>& todo, std::string& out);
  void go_and_write(int r, int c, std::string& out);
  bool erase_run(int r, int c, std::string& out);
  void write_cell(int r, int c, Key k, std::string& out);
  void advance_after(int r, int c);  // the cursor after writing cell (r, c)
  static bool cursor_shows(const VideoMemory& screen);
  void place_cursor(const VideoMemory& screen, std::string& out);
  bool compatible(Key k) const;
  // About the bytes of the colour change to fg/bg (kAny: either) from the terminal's colours;
  // for choosing an order only.
  int change_bytes(int fg, int bg) const;

  TermCaps caps_;
  ColourDepth depth_;  // how colours are written: 16 where the palette is the VGA one
  bool bold_bright_;
  std::array<int, 16> fg_bytes_{}, bg_bytes_{};  // an SGR's parameters for each colour
  int term_rows_ = 25;
  int term_cols_ = 80;
  bool valid_ = false;
  bool notice_ = false;
  int shown_rows_ = 0;
  Shown term_;
  std::vector<Key> next_;
  bool has_blink_ = false;
  // The video memory of the last frame, so that rows left alone cost a comparison only.
  std::vector<uint8_t> last_screen_;
  enum : uint8_t { kRowUnknown, kRowSame, kRowChanged, kRowBlinks };
  std::vector<uint8_t> row_state_;  // per row, as of this frame
  bool last_blink_on_ = true;
  // Changes seen before, and which of its frames the terminal shows now (-1: none).
  ChangeMemo memo_;
  int shown_frame_ = -1;
  // The memo's view of the terminal: the frame it shows, with its colours and cursor.
  ChangeMemo::State memo_state(int frame) const;
  std::vector<uint64_t> row_hash_;  // per row of last_screen_
  std::vector<int> dirty_rows_;     // the rows looked at again this frame
  std::array<uint8_t, 20> extra_{};  // what besides the cells decides the frame's look
};

}  // namespace pc
