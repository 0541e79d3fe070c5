#pragma once
// A program's terminal output replayed through a terminal emulator (libvterm): what the
// screen shows after each piece of output, as PC cells, and how many visible cells changed.
#include <vterm.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/frame_encoder.h"
#include "platform/terminal/term_caps.h"

namespace bench_replay {

// One cell as it looks: a blank has no foreground, a full block is a blank in its colour.
struct Cell {
  char32_t ch = U' ';
  int fg = -1, bg = 0;  // PC colours 0..15; fg -1 on a blank
  bool operator==(const Cell&) const = default;
};

struct Screen {
  int rows = 25, cols = 80;
  std::vector<Cell> cells;
  // The same as PC video memory would hold it: character, attribute.
  std::vector<std::pair<uint8_t, uint8_t>> pc;
  size_t index(int r, int c) const {
    return static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c);
  }
  const Cell& at(int r, int c) const { return cells[index(r, c)]; }
  std::string text() const;
};

class Replay {
 public:
  Replay(int rows, int cols);
  ~Replay();
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;
  void feed(const std::string& bytes);
  Screen screen() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, cols_;
};

int changed_cells(const Screen& a, const Screen& b);

// Each frame encoded afresh by the frame encoder for a terminal with these abilities:
// the bytes for every frame after the first.
double encoder_bytes(const std::vector<Screen>& frames, const pc::TermCaps& caps);
// The same in one write order: those bytes, and the encoder's CPU time per frame after the
// first (the mean of a few passes).
struct EncoderRun {
  double bytes = 0, us_per_frame = 0;
};
EncoderRun encoder_run(const std::vector<Screen>& frames, const pc::TermCaps& caps, pc::WriteOrder order);
// A full repaint of one frame.
double encoder_repaint_bytes(const Screen& frame, const pc::TermCaps& caps);

}  // namespace bench_replay
