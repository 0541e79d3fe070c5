#pragma once
// Writes 4-channel "M.K." modules from plain structs, with samples generated from
// simple waveforms. The pack's music and the kit's test fixtures are made with it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace packtool {

enum class Wave { Square, Triangle, Saw, Noise, Sine };

// A generated sample. The waveform repeats every `cycle` bytes, so a note's pitch is
// (Amiga clock / (2 x period)) / cycle; cycle 32 at C-2 (period 428) is about 259 Hz.
// The envelope rises linearly over `attack` bytes from 0 to full, falls over `decay`
// bytes to `sustain` (0.0-1.0) and stays there to the sample's end.
struct SampleDesc {
  std::string name;  // at most 22 bytes are kept
  Wave wave = Wave::Square;
  int length = 0;       // bytes (rounded up to even; at most 131070); 0 = empty slot
  int cycle = 32;       // bytes per waveform cycle (>= 2)
  int amplitude = 100;  // peak, 1-127
  int volume = 64;      // default volume 0-64
  int finetune = 0;     // -8..7
  int attack = 0;
  int decay = 0;
  double sustain = 1.0;
  int loop_start = 0;   // bytes (even)
  int loop_length = 0;  // bytes (even); 0 or 2 = no loop
  uint32_t seed = 1;    // noise generator seed
};

// One cell of a pattern: period 0 = no note, sample 0 = none, effect/param as in MOD.
struct Note {
  int period = 0;
  int sample = 0;
  int effect = 0;
  int param = 0;
};

struct Pattern {
  std::array<std::array<Note, 4>, 64> rows{};
};

struct ModuleDesc {
  std::string title;                // at most 20 bytes are kept
  std::vector<SampleDesc> samples;  // samples 1..31, in order
  std::vector<Pattern> patterns;
  std::vector<int> order;  // song positions (1-128 entries), pattern numbers
  int restart = 0;
};

// The Amiga period of a note at finetune 0: octave 1-3, semitone 0 (C) - 11 (B).
// Returns 0 outside that range.
int NotePeriod(int octave, int semitone);
// The same from a tracker name such as "C-2", "F#1", "A-3"; 0 when the name is not one.
int NotePeriod(const std::string& name);

// The signed 8-bit data of a generated sample.
std::vector<int8_t> MakeSample(const SampleDesc& sample);

// The module file's bytes. Throws std::invalid_argument for what no module can hold
// (more than 31 samples or 128 positions, an order entry naming a missing pattern,
// out-of-range note fields).
std::string WriteMod(const ModuleDesc& song);

}  // namespace packtool
