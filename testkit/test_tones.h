#pragma once
// Small modules for the tests of the kit and of the programs that play music: one
// square-wave sample, one note, speed 1 so a 64-row pattern lasts 64 ticks (1.28 s).
#include <string>

#include "pack/packtool/mod_writer.h"

namespace testkit {

constexpr int kSongFrames10k = 12800;  // 64 ticks of 20 ms at 10000 Hz

// A note on module channel `channel` at row 0. looped: the note holds to the song's end;
// otherwise it dies after `length` bytes (2000 bytes at C-2 is about 0.24 s).
inline std::string ToneModule(int channel = 0, bool looped = true, int length = 2000,
                              const std::string& title = "tone") {
  using namespace packtool;
  ModuleDesc m;
  m.title = title;
  SampleDesc s;
  s.name = "square";
  s.wave = Wave::Square;
  s.length = length;
  s.cycle = 32;
  s.amplitude = 60;
  if (looped) {
    s.loop_start = 0;
    s.loop_length = length;
  }
  m.samples.push_back(s);
  Pattern p;
  p.rows[0][channel] = Note{NotePeriod("C-2"), 1, 0xF, 1};
  m.patterns.push_back(p);
  m.order = {0};
  return WriteMod(m);
}

// A module of at least `bytes` bytes (one long sample) that plays like ToneModule.
inline std::string BigModule(int bytes) {
  int sample = bytes - 1084 - 1024;
  return ToneModule(0, true, sample + (sample & 1));
}

}  // namespace testkit
