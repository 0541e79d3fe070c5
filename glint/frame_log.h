#pragma once
// Test presenter: keeps a copy of every frame shown. With scripted keys the program shows one
// frame each time it takes a key, so frames[i] is the screen just before key i was read.
#include <string>
#include <vector>

#include "testkit/harness.h"

namespace glint {

struct Frame {
  int rows;
  std::vector<uint8_t> bytes;
  std::vector<pc::VideoMemory::TrueColourCell> true_colour;
  std::string row(int r) const {  // 1-based
    std::string s;
    for (int c = 0; c < 80; ++c) s += static_cast<char>(bytes[((r - 1) * 80 + c) * 2]);
    return s;
  }
  uint8_t attr(int r, int c) const { return bytes[((r - 1) * 80 + (c - 1)) * 2 + 1]; }
};

class FrameLog : public pc::ScriptedPresenter {
 public:
  using ScriptedPresenter::ScriptedPresenter;
  void show(const pc::VideoMemory& s, int64_t) override {
    frames.push_back({s.rows(), std::vector<uint8_t>(s.data(), s.data() + pc::VideoMemory::kBytes),
                      s.true_colour.cells()});
  }
  std::vector<Frame> frames;
};

struct LoggedMachine {
  pc::FakeClock clock;
  FrameLog log{clock};
  pc::Machine m{clock, log};
  void keys(std::initializer_list<std::string> ks) {
    for (const auto& k : ks) log.script(k);
  }
};

}  // namespace glint
