/*
 * Builds a module in memory as one string: title, 31 sample headers, order table, pattern cells
 * and then the sample data. WriteMod checks the description as it goes and returns only once all
 * of it is written, so a caller gets a whole module or an exception. The header lengths and the
 * data at the end both come from even_length, which keeps the two in step. NotePeriod stands
 * apart: callers use it to fill in Note::period, and WriteMod takes any 12-bit period without
 * checking it against the table.
 */
#include "pack/packtool/mod_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace packtool {

namespace {

// Amiga periods at finetune 0, octaves 1-3.
constexpr int kPeriods[3][12] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453},
    {428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226},
    {214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
};

// Adds exactly `width` bytes: longer text is cut and shorter text is padded with zeros. A text
// that fills the field gets no terminating zero.
void put_text(std::string& out, const std::string& s, size_t width) {
  std::string t = s.substr(0, width);
  t.resize(width, '\0');
  out += t;
}

// High byte first. Bits above the 16th are dropped silently, so callers must keep values within
// 0-65535.
void put_word(std::string& out, int v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

// Headers count in 2-byte words, so an odd length gains a byte: 101 becomes 102. The limit of
// 131070 is 65535 words, the most a header word holds.
int even_length(const SampleDesc& s) {
  if (s.length < 0 || s.length > 131070) throw std::invalid_argument("sample length out of range: " + s.name);
  return (s.length + 1) & ~1;
}

// `p` is the phase, from 0 up to but not including 1. Only Noise ignores it, and it advances `rng`
// once per call, so the order of calls decides the bytes.
double wave_at(Wave w, double p, uint32_t& rng) {
  switch (w) {
    case Wave::Square: return p < 0.5 ? 1.0 : -1.0;
    case Wave::Triangle:
      if (p < 0.25) return 4 * p;
      if (p < 0.75) return 2 - 4 * p;
      return 4 * p - 4;
    case Wave::Saw: return 2 * p - 1;
    case Wave::Sine: return std::sin(2 * std::numbers::pi * p);
    case Wave::Noise:
      // xorshift32: deterministic for a seed, so a module is the same on every build
      rng ^= rng << 13;
      rng ^= rng >> 17;
      rng ^= rng << 5;
      // The divisor is half of 4294967295, which maps the 32-bit range onto -1 to 1.
      return static_cast<double>(rng) / 2147483647.5 - 1.0;
  }
  return 0;
}

}  // namespace

int NotePeriod(int octave, int semitone) {
  // Guards the table index below; the 0 it returns is also the period that means no note.
  if (octave < 1 || octave > 3 || semitone < 0 || semitone > 11) return 0;
  return kPeriods[octave - 1][semitone];
}

int NotePeriod(const std::string& name) {
  if (name.size() != 3) return 0;
  // Semitones count from C while the letters count from A, so A is 9 and C is 0.
  static const int kBase[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  char letter = static_cast<char>(name[0] & ~0x20);
  if (letter < 'A' || letter > 'G') return 0;
  int semitone = kBase[letter - 'A'];
  if (name[1] == '#') {
    // B# would be semitone 12, outside the octave's row, and E# would only be another name for F.
    if (letter == 'E' || letter == 'B') return 0;
    ++semitone;
  } else if (name[1] != '-') {
    return 0;
  }
  if (name[2] < '0' || name[2] > '9') return 0;
  return NotePeriod(name[2] - '0', semitone);
}

std::vector<int8_t> MakeSample(const SampleDesc& s) {
  int len = even_length(s);
  if (s.cycle < 2) throw std::invalid_argument("sample cycle below 2: " + s.name);
  std::vector<int8_t> data(static_cast<size_t>(len));
  // Xorshift never leaves 0, so a zero seed would give constant noise; it is replaced by 1.
  uint32_t rng = s.seed ? s.seed : 1;
  int amp = std::clamp(s.amplitude, 0, 127);
  double sustain = std::clamp(s.sustain, 0.0, 1.0);
  for (int i = 0; i < len; ++i) {
    double env = sustain;
    // A zero attack or decay makes its test false, so neither division can be by zero. With attack
    // 4, decay 4 and sustain 0.5, byte 2 gets 0.5, byte 4 gets 1.0, byte 6 gets 0.75 and byte 8
    // onwards 0.5.
    if (i < s.attack) {
      env = static_cast<double>(i) / s.attack;
    } else if (i < s.attack + s.decay) {
      env = 1.0 - (1.0 - sustain) * (i - s.attack) / s.decay;
    }
    double p = static_cast<double>(i % s.cycle) / s.cycle;
    double v = std::round(amp * env * wave_at(s.wave, p, rng));
    data[static_cast<size_t>(i)] = static_cast<int8_t>(std::clamp(v, -128.0, 127.0));
  }
  return data;
}

std::string WriteMod(const ModuleDesc& song) {
  if (song.samples.size() > 31) throw std::invalid_argument("more than 31 samples");
  if (song.order.empty() || song.order.size() > 128) throw std::invalid_argument("song length must be 1-128");
  int highest = 0;
  for (int p : song.order) {
    // Each position is stored as one byte, and `highest` later sets how many patterns are written.
    if (p < 0 || p >= static_cast<int>(song.patterns.size()) || p > 127)
      throw std::invalid_argument("order names a missing pattern: " + std::to_string(p));
    highest = std::max(highest, p);
  }
  // Readers count the patterns from the order list, so a pattern after the highest
  // one played would be lost.
  if (static_cast<int>(song.patterns.size()) > highest + 1)
    throw std::invalid_argument("pattern " + std::to_string(highest + 1) + " is not in the order");

  std::string out;
  put_text(out, song.title, 20);
  for (size_t i = 0; i < 31; ++i) {
    if (i >= song.samples.size()) {
      // An unused slot still takes its full 30 bytes, since everything after it sits at a fixed
      // offset.
      out += std::string(22, '\0');
      put_word(out, 0);
      out += '\0';
      out += '\0';
      put_word(out, 0);
      put_word(out, 1);
      continue;
    }
    const SampleDesc& s = song.samples[i];
    int len = even_length(s);
    if (s.finetune < -8 || s.finetune > 7) throw std::invalid_argument("finetune out of range: " + s.name);
    if (s.volume < 0 || s.volume > 64) throw std::invalid_argument("volume out of range: " + s.name);
    int loop_start = s.loop_start & ~1;
    int loop_len = s.loop_length & ~1;
    // A loop of 2 bytes or less means no loop, so its start is neither checked nor written.
    if (loop_len > 2 && (loop_start < 0 || loop_start + loop_len > len))
      throw std::invalid_argument("loop outside the sample: " + s.name);
    put_text(out, s.name, 22);
    put_word(out, len / 2);
    // Two's complement in the low four bits: -1 is stored as 15 and -8 as 8.
    out += static_cast<char>(s.finetune & 0x0F);
    out += static_cast<char>(s.volume);
    if (loop_len > 2) {
      put_word(out, loop_start / 2);
      put_word(out, loop_len / 2);
    } else {
      put_word(out, 0);
      put_word(out, 1);
    }
  }
  out += static_cast<char>(song.order.size());
  out += static_cast<char>(std::clamp(song.restart, 0, 127));
  for (size_t i = 0; i < 128; ++i) out += static_cast<char>(i < song.order.size() ? song.order[i] : 0);
  out += "M.K.";

  for (int p = 0; p <= highest; ++p) {
    for (const auto& row : song.patterns[static_cast<size_t>(p)].rows) {
      for (const Note& n : row) {
        if (n.period < 0 || n.period > 0xFFF || n.sample < 0 || n.sample > 31 || n.effect < 0 ||
            n.effect > 15 || n.param < 0 || n.param > 255)
          throw std::invalid_argument("note field out of range in pattern " + std::to_string(p));
        // The sample number is split around the 12-bit period. Sample 17 (0x11) at period 113
        // (0x071) with effect 0xD and param 0 gives 10 71 1D 00.
        out += static_cast<char>((n.sample & 0xF0) | (n.period >> 8));
        out += static_cast<char>(n.period & 0xFF);
        out += static_cast<char>(((n.sample & 0x0F) << 4) | n.effect);
        out += static_cast<char>(n.param);
      }
    }
  }
  // Data follows in slot order with no gaps or markers; an empty slot adds no bytes.
  for (const SampleDesc& s : song.samples) {
    std::vector<int8_t> data = MakeSample(s);
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
  }
  return out;
}

}  // namespace packtool
