/*
 * Checks the writer against offsets and values worked out by hand, so a field that moves or
 * changes width shows up as a wrong byte. The first test reads one whole module at fixed
 * positions, the next two cover the note lookup and the generated waveforms, and the last feeds
 * WriteMod descriptions that it must refuse. The tests share no state; each builds its own
 * structs.
 */
#include "pack/packtool/mod_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace packtool {
namespace {

// The casts stop a byte of 0x80 or more from being sign-extended where char is signed.
int be16(const std::string& s, size_t at) {
  return (static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]);
}

TEST(ModWriter, LayoutOfHeaderPatternAndSamples) {
  ModuleDesc m;
  m.title = "a title longer than twenty bytes";
  // The odd length tests the rounding: 101 bytes become 102, written as 51 words.
  SampleDesc looped{.name = "lead",
                    .wave = Wave::Saw,
                    .length = 101,
                    .volume = 40,
                    .finetune = -1,
                    .loop_start = 20,
                    .loop_length = 40};
  SampleDesc plain{.name = "drum", .wave = Wave::Noise, .length = 64};
  m.samples = {looped, plain};
  Pattern p0, p1;
  p0.rows[0][0] = Note{NotePeriod("C-2"), 2, 0xC, 0x30};
  // The last row and channel, at byte 63 * 16 + 3 * 4 = 1020 of its pattern.
  p1.rows[63][3] = Note{NotePeriod("B-3"), 17, 0xD, 0};
  m.patterns = {p0, p1};
  // Pattern 1 is played twice but must be stored once, hence two patterns in the expected size.
  m.order = {0, 1, 1};
  std::string b = WriteMod(m);

  // The header is 20 + 31 * 30 + 2 + 128 + 4 = 1084 bytes.
  ASSERT_EQ(b.size(), 1084u + 2 * 1024 + 102 + 64);
  EXPECT_EQ(b.substr(0, 20), "a title longer than ");
  // sample 1: length, finetune nibble, volume, loop in words
  EXPECT_EQ(b.substr(20, 4), "lead");
  EXPECT_EQ(be16(b, 42), 51);
  EXPECT_EQ(b[44], 0x0F);
  EXPECT_EQ(b[45], 40);
  EXPECT_EQ(be16(b, 46), 10);
  EXPECT_EQ(be16(b, 48), 20);
  // sample 2 has no loop: length 1 word by convention; empty slots too
  EXPECT_EQ(be16(b, 50 + 28), 1);
  // The 31st header starts at 920, and its length word follows the 22-byte name.
  EXPECT_EQ(be16(b, 20 + 30 * 30 + 22), 0);
  EXPECT_EQ(b[950], 3);
  // The explicit length is needed because the expected text begins with a zero byte.
  EXPECT_EQ(b.substr(952, 3), std::string("\x00\x01\x01", 3));
  EXPECT_EQ(b.substr(1080, 4), "M.K.");
  // C-2 = 428 = 0x1AC with sample 2 and effect C30
  EXPECT_EQ(b.substr(1084, 4), std::string("\x01\xAC\x2C\x30", 4));
  // last cell of pattern 1: sample 17 splits into its high nibble and low nibble
  EXPECT_EQ(b.substr(1084 + 1024 + 1020, 4), std::string("\x10\x71\x1D\x00", 4));
}

TEST(ModWriter, NotePeriods) {
  struct Case {
    std::string name;
    int period;
  } cases[] = {{"C-1", 856}, {"C-2", 428}, {"A-2", 254}, {"F#1", 604}, {"B-3", 113},
               {"c-2", 428}, {"C-4", 0},   {"E#2", 0},   {"H-2", 0},   {"C2", 0}};
  // Lower case is accepted; octave 4, E#, the letter H and a two-character name must all give 0.
  for (const auto& c : cases) EXPECT_EQ(NotePeriod(c.name), c.period) << c.name;
  EXPECT_EQ(NotePeriod(0, 0), 0);
  EXPECT_EQ(NotePeriod(2, 12), 0);
}

TEST(ModWriter, WaveformsAndEnvelope) {
  SampleDesc sq{.name = "s", .wave = Wave::Square, .length = 8, .cycle = 4, .amplitude = 100};
  EXPECT_EQ(MakeSample(sq), (std::vector<int8_t>{100, 100, -100, -100, 100, 100, -100, -100}));
  SampleDesc tri{.name = "s", .wave = Wave::Triangle, .length = 8, .cycle = 8, .amplitude = 100};
  EXPECT_EQ(MakeSample(tri), (std::vector<int8_t>{0, 50, 100, 50, 0, -50, -100, -50}));
  SampleDesc saw{.name = "s", .wave = Wave::Saw, .length = 4, .cycle = 4, .amplitude = 100};
  // The ramp starts at -100 and stops one step short of +100, because the phase never reaches 1.
  EXPECT_EQ(MakeSample(saw), (std::vector<int8_t>{-100, -50, 0, 50}));

  // attack 4 up to full, decay 4 down to half, then half
  SampleDesc env{.name = "s",
                 .wave = Wave::Square,
                 .length = 12,
                 .cycle = 2,
                 .amplitude = 80,
                 .attack = 4,
                 .decay = 4,
                 .sustain = 0.5};
  // A cycle of 2 flips the sign at every byte, leaving the envelope visible in the magnitudes:
  // byte 5 is 80 * 0.875 = 70, negated.
  EXPECT_EQ(MakeSample(env), (std::vector<int8_t>{0, -20, 40, -60, 80, -70, 60, -50, 40, -40, 40, -40}));

  SampleDesc noise{.name = "s", .wave = Wave::Noise, .length = 4000, .amplitude = 127, .seed = 7};
  auto a = MakeSample(noise);
  EXPECT_EQ(a, MakeSample(noise));  // the same module on every build
  int distinct[256] = {};
  // Shifts -128..127 to 0..255 for use as an index.
  for (int8_t v : a) distinct[v + 128] = 1;
  int n = 0;
  for (int d : distinct) n += d;
  // Amplitude 127 allows 255 different values; a generator stuck in a short cycle would reach far
  // fewer.
  EXPECT_GT(n, 200);
  noise.seed = 8;
  EXPECT_NE(a, MakeSample(noise));
}

TEST(ModWriter, RejectsWhatNoModuleCanHold) {
  // A minimal valid module. Each case below spoils one thing in a fresh copy, so the exception can
  // be put down to that change.
  auto base = [] {
    ModuleDesc m;
    m.patterns.resize(1);
    m.order = {0};
    return m;
  };
  std::vector<std::pair<std::string, ModuleDesc>> bad;
  {
    auto m = base();
    m.samples.resize(32);
    bad.push_back({"32 samples", m});
  }
  {
    auto m = base();
    m.order = {0, 1};
    bad.push_back({"missing pattern", m});
  }
  {
    auto m = base();
    // The order still plays only pattern 0, so pattern 1 would be lost to readers.
    m.patterns.resize(2);
    bad.push_back({"pattern not in the order", m});
  }
  {
    auto m = base();
    m.order.clear();
    bad.push_back({"empty order", m});
  }
  {
    auto m = base();
    m.patterns[0].rows[5][2].sample = 32;
    bad.push_back({"sample 32", m});
  }
  {
    auto m = base();
    m.samples.push_back(SampleDesc{.name = "s", .length = 10, .loop_start = 8, .loop_length = 8});
    bad.push_back({"loop past the end", m});
  }
  {
    auto m = base();
    m.samples.push_back(SampleDesc{.name = "s", .length = 10, .volume = 65});
    bad.push_back({"volume 65", m});
  }
  for (auto& [what, m] : bad) EXPECT_THROW(WriteMod(m), std::invalid_argument) << what;
  // Shows that the base is accepted, without which the rejections above would prove little.
  EXPECT_NO_THROW(WriteMod(base()));
}

}  // namespace
}  // namespace packtool
