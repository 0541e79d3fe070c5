#pragma once
// Shows video memory somewhere and brings the user's key bytes back.
#include <cstdint>
#include <string>

#include "terminal/term_caps.h"

namespace pc {

class VideoMemory;

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the frame (only what changed since the last one); now_us paces blinking.
  virtual void show(const VideoMemory& screen, int64_t now_us) = 0;
  // Waits up to timeout_us (0: just look) for input bytes and returns what arrived.
  // Returns early when bytes arrive. Must not spin.
  virtual std::string wait_input(int64_t timeout_us) = 0;
  // Gives the terminal back in its normal state (before a child program runs) ...
  virtual void suspend() {}
  // ... and takes it again, repainting in full.
  virtual void resume() {}
  // Leaves the full-screen mode for good; leaves the final PC screen in the terminal.
  virtual void finish(const VideoMemory&) {}
  // Microseconds until the presenter wants to draw again by itself (blink), or -1.
  virtual int64_t next_redraw_us(int64_t /*now_us*/) const { return -1; }
  // False for presenters that have no user behind them.
  virtual bool interactive() const { return false; }
  // What the terminal was found to do, once the first frame is shown; nullptr without one.
  virtual const TermCaps* terminal_caps() const { return nullptr; }
};

// Draws nothing and reads nothing: used by tests with a fake clock and scripted keys.
class NullPresenter : public Presenter {
 public:
  void show(const VideoMemory&, int64_t) override { ++frames; }
  std::string wait_input(int64_t) override { return {}; }
  int frames = 0;
};

}  // namespace pc
