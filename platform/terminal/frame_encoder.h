#pragma once
// Turns frames of video memory into the bytes that bring a terminal from the last frame it
// showed to this one: only the cells that changed, short cursor moves, colour changes only
// where the colour changes, the terminal's own scrolling where rows moved, repeats where the
// terminal takes them. Full blocks go out as blanks in their colour, so no terminal draws
// a seam through solid areas. 24-bit cells (video memory's plane) are cells like any other.
// Two parts under it: what changed (frame_changes.h) and how to write it (cell_writer.h).
// Pure: no I/O.
#include <memory>
#include <string>

#include "platform/terminal/term_caps.h"

namespace pc {

class VideoMemory;

// The orders the changed cells can be written in; kTrial: each tried now and then, the
// shortest kept (the encoder's own choice; the others are for measuring one order alone).
enum class WriteOrder { kTrial, kByColour, kNearest, kScreen, kCheapest };

class FrameEncoder {
 public:
  explicit FrameEncoder(const TermCaps& caps = {});
  ~FrameEncoder();
  FrameEncoder(FrameEncoder&&) noexcept;
  FrameEncoder& operator=(FrameEncoder&&) noexcept;

  // What the terminal can do; a change repaints in full at the next frame.
  void set_caps(const TermCaps& caps);
  const TermCaps& caps() const { return caps_; }

  // The terminal's size; a change repaints in full at the next frame.
  void set_terminal_size(int rows, int cols);
  // Forget what the terminal shows: the next frame is a full repaint.
  void invalidate();
  // Whether the terminal shows the too-small notice instead of the screen.
  bool notice_shown() const;

  void set_write_order(WriteOrder order);

  // Appends the bytes for this frame. blink_on: the phase of blinking cells.
  void encode(const VideoMemory& screen, bool blink_on, std::string& out);
  // True when the last frame had blinking cells (so the presenter redraws by itself).
  bool has_blink() const;

  // The final screen for the normal screen after leaving the alternate one: the rows down to
  // the cursor's row, trailing blank rows and blanks at row ends left out, each row ended by
  // CR LF, colours reset at the end.
  std::string final_screen(const VideoMemory& screen) const;

  // The notice shown when the terminal (term_rows x term_cols) is smaller than the screen.
  static std::string notice_text(int rows, int term_rows, int term_cols);

 private:
  struct Parts;
  TermCaps caps_;
  std::unique_ptr<Parts> p_;
};

}  // namespace pc
