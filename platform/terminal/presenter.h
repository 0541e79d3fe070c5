#pragma once
// Shows video memory somewhere and brings the user's keys back.
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/term_caps.h"

namespace pc {

class VideoMemory;

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the frame (only what changed since the last one); now_us paces blinking.
  virtual void show(const VideoMemory& screen, int64_t now_us) = 0;
  // Waits up to timeout_us (0: just look) on the machine's clock for keys and returns the
  // DOS key codes that arrived. Returns early when keys (or a resize) arrive. Must not spin.
  // asked: the program is polling for a key and none is waiting (a real user types when
  // they like; a scripted one types then).
  virtual std::vector<std::string> wait_keys(int64_t timeout_us, bool asked) = 0;
  // Gives the terminal back in its normal state (before a child program runs) ...
  virtual void suspend() {}
  // ... and takes it again, repainting in full.
  virtual void resume() {}
  // Leaves the full-screen mode for good; leaves the final PC screen in the terminal.
  virtual void finish(const VideoMemory&) {}
  // Microseconds until the presenter wants to draw again by itself (blink), or -1.
  virtual int64_t next_redraw_us(int64_t /*now_us*/) const { return -1; }
  // What the terminal was found to do, once the first frame is shown; nullptr without one.
  virtual const TermCaps* terminal_caps() const { return nullptr; }
};

}  // namespace pc
