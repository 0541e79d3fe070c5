#include "platform/sound/music_kit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "testkit/child.h"
#include "testkit/test_tones.h"

namespace pc::sound {
namespace {

using testkit::BigModule;
using testkit::kSongFrames10k;
using testkit::ToneModule;
using namespace packtool;

constexpr int kRate = 10000;

// A file in a fresh temporary directory.
class TempFiles {
 public:
  TempFiles() {
    char tmpl[] = "/tmp/kit-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempFiles() { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

double rms(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  to = std::min(to, s.size());
  if (to <= from) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Samples are interleaved stereo: frame f is at 2f.
double rms_frames(const std::vector<int16_t>& s, size_t from, size_t to) { return rms(s, 2 * from, 2 * to); }

size_t first_sound_frame(const std::vector<int16_t>& s, size_t from) {
  for (size_t f = from; 2 * f + 1 < s.size(); ++f)
    if (s[2 * f] != 0 || s[2 * f + 1] != 0) return f;
  return SIZE_MAX;
}

struct Kit {
  TempFiles files;
  MusicKit kit{Output::Memory};
  Kit() {
    kit.MusicInit();
    kit.MusicSetMemory(0x9FFFF - 300000, 300000);
  }
  int16_t play(const std::string& module, int mode = kPlayLoop, int device = 7) {
    int16_t st = -1;
    kit.MusicPlay(st, static_cast<uint16_t>(device), kRate, 0, static_cast<uint16_t>(mode),
                  files.write("song.mod", module));
    return st;
  }
};

TEST(MusicKit, PlaysAudibleSoundAtTheMixingRate) {
  Kit k;
  ASSERT_EQ(k.play(ToneModule()), status::kPlaying);
  EXPECT_TRUE(k.kit.playing());
  EXPECT_EQ(k.kit.rate(), kRate);
  auto s = k.kit.render(kRate / 2);
  ASSERT_EQ(s.size(), static_cast<size_t>(kRate));
  EXPECT_GT(rms(s), 1000);
  // A C-2 square of 32 bytes a cycle is about 259 Hz: count sign changes on the left.
  int crossings = 0;
  for (size_t f = 1; f < s.size() / 2; ++f)
    if ((s[2 * f] >= 0) != (s[2 * f - 2] >= 0)) ++crossings;
  EXPECT_NEAR(crossings / 2.0 / 0.5, 259, 15);
}

TEST(MusicKit, ChannelLevels) {
  // The note sits on channel 1 only. Arguments go channel 4, 3, 2, 1; only low bytes count.
  struct Case {
    uint16_t a, b, c, d;
    double ratio;  // against full level
  } cases[] = {
      {255, 255, 255, 255, 1.0}, {255, 255, 255, 128, 0.5}, {255, 255, 255, 0, 0.0},   {0, 0, 0, 255, 1.0},
      {255, 255, 255, 384, 0.5}, {255, 255, 255, 256, 0.0}, {255, 255, 255, 64, 0.25},
  };
  Kit full;
  full.kit.MusicSetLevels(255, 255, 255, 255);
  ASSERT_EQ(full.play(ToneModule(0)), status::kPlaying);
  double reference = rms(full.kit.render(5000));
  ASSERT_GT(reference, 1000);
  for (const auto& c : cases) {
    Kit k;
    k.kit.MusicSetLevels(c.a, c.b, c.c, c.d);
    ASSERT_EQ(k.play(ToneModule(0)), status::kPlaying);
    double r = rms(k.kit.render(5000));
    SCOPED_TRACE(::testing::Message() << c.a << "," << c.b << "," << c.c << "," << c.d);
    if (c.ratio == 0)
      EXPECT_EQ(r, 0);
    else
      EXPECT_NEAR(r / reference, c.ratio, 0.02);
  }
}

TEST(MusicKit, LevelsChangeWhilePlayingAndReachTheRightChannel) {
  Kit k;
  ASSERT_EQ(k.play(ToneModule(2)), status::kPlaying);  // module channel 2 = channel 3
  double before = rms(k.kit.render(3000));
  ASSERT_GT(before, 1000);
  k.kit.MusicSetLevels(255, 255, 0, 255);  // channel 2 off: the note is not there
  k.kit.render(500);                       // the frame already mixed
  EXPECT_NEAR(rms(k.kit.render(3000)) / before, 1.0, 0.02);
  k.kit.MusicSetLevels(255, 0, 255, 255);  // channel 3 off
  k.kit.render(500);
  EXPECT_EQ(rms(k.kit.render(3000)), 0);
  k.kit.MusicSetLevels(255, 128, 255, 255);
  k.kit.render(500);
  EXPECT_NEAR(rms(k.kit.render(3000)) / before, 0.5, 0.02);
  EXPECT_EQ(k.kit.level(3), 128);
}

TEST(MusicKit, PlayOnceFallsSilentAtTheSongsEnd) {
  // Only the low byte of the mode counts; a song that ended can be played again.
  for (int mode : {kPlayOnce, 0x100 | kPlayOnce}) {
    SCOPED_TRACE(mode);
    Kit k;
    for (int play = 1; play <= 2; ++play) {
      SCOPED_TRACE(play);
      ASSERT_EQ(k.play(ToneModule(0, true), mode), status::kPlaying);
      auto s = k.kit.render(3 * kSongFrames10k);
      EXPECT_GT(rms_frames(s, kSongFrames10k - 2000, kSongFrames10k - 500), 1000);
      EXPECT_EQ(first_sound_frame(s, kSongFrames10k + 200), SIZE_MAX);
      EXPECT_TRUE(k.kit.song_ended());
      EXPECT_FALSE(k.kit.playing());
      EXPECT_EQ(rms(k.kit.render(1000)), 0);
    }
  }
}

TEST(MusicKit, LoopModeStartsAgainWithoutAGap) {
  // The note dies out early in the song, so its return marks the next run.
  for (int mode : {kPlayLoop, 0x100 | kPlayLoop}) {
    SCOPED_TRACE(mode);
    Kit k;
    ASSERT_EQ(k.play(ToneModule(0, false), mode), status::kPlaying);
    auto s = k.kit.render(3 * kSongFrames10k + 1000);
    size_t second = first_sound_frame(s, kSongFrames10k / 2);
    size_t third = first_sound_frame(s, kSongFrames10k + kSongFrames10k / 2);
    EXPECT_NEAR(static_cast<double>(second), kSongFrames10k, 200);
    EXPECT_NEAR(static_cast<double>(third), 2 * kSongFrames10k, 200);
    EXPECT_GT(rms_frames(s, second, second + 1000), 1000);
    EXPECT_TRUE(k.kit.playing());
  }
}

TEST(MusicKit, LoopModeGoesBackToTheFirstPositionWhateverTheRestartByte) {
  // Two positions: the note, then a silent pattern. A module naming position 1 as its
  // restart would loop on silence.
  for (int restart : {0, 1}) {
    SCOPED_TRACE(restart);
    ModuleDesc m;
    m.samples.push_back(SampleDesc{.name = "s", .length = 2000, .amplitude = 60});
    Pattern note, silent;
    note.rows[0][0] = Note{NotePeriod("C-2"), 1, 0xF, 1};
    silent.rows[0][1] = Note{0, 0, 0xF, 1};
    m.patterns = {note, silent};
    m.order = {0, 1};
    m.restart = restart;
    Kit k;
    ASSERT_EQ(k.play(WriteMod(m), kPlayLoop), status::kPlaying);
    auto s = k.kit.render(2 * kSongFrames10k * 2 + 1000);
    size_t again = first_sound_frame(s, kSongFrames10k);
    EXPECT_NEAR(static_cast<double>(again), 2 * kSongFrames10k, 200);
  }
}

TEST(MusicKit, MemoryBudget) {
  std::string big = BigModule(53001);
  ASSERT_GT(big.size(), 53000u);
  {
    Kit k;
    k.kit.MusicSetMemory(0x9FFFF - 53000, 53000);
    EXPECT_EQ(k.play(big), status::kNoMemory);
    EXPECT_FALSE(k.kit.playing());
    EXPECT_TRUE(k.kit.render(100).empty());
  }
  {
    Kit k;  // 300000
    ASSERT_EQ(k.play(big), status::kPlaying);
    EXPECT_EQ(k.kit.module_bytes(), big.size());
    EXPECT_GT(rms(k.kit.render(2000)), 1000);
  }
  {
    // A module just inside the budget plays.
    std::string fits = ToneModule();
    Kit k;
    k.kit.MusicSetMemory(0, static_cast<uint32_t>(fits.size()));
    EXPECT_EQ(k.play(fits), status::kPlaying);
  }
  {
    // A file larger than the area is refused by its size, before it is read.
    Kit k;
    std::string path = k.files.path("huge.mod");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(ftruncate(fd, 1LL << 31), 0);  // sparse: no disk used
    close(fd);
    int16_t st = -1;
    k.kit.MusicPlay(st, 7, kRate, 0, kPlayLoop, path);
    EXPECT_EQ(st, status::kNoMemory);
  }
  {
    // No area given: nothing fits.
    Kit k;
    k.kit.MusicSetMemory(0, 0);
    EXPECT_EQ(k.play(ToneModule()), status::kNoMemory);
  }
}

TEST(MusicKit, FilesThatCannotPlay) {
  Kit k;
  std::string garbage(5000, '\x5A');
  std::string cut = ToneModule().substr(0, 600);
  struct Case {
    std::string what;
    std::string path;
  } cases[] = {
      {"missing", k.files.path("nothere.mod")},
      {"garbage", k.files.write("garbage.mod", garbage)},
      {"empty", k.files.write("empty.mod", "")},
      {"cut short", k.files.write("cut.mod", cut)},
      {"directory", k.files.path("")},
      {"FIFO", k.files.path("fifo.mod")},
      {"link to a device", k.files.path("zero.mod")},
  };
  mkfifo(k.files.path("fifo.mod").c_str(), 0644);
  symlink("/dev/zero", k.files.path("zero.mod").c_str());
  for (const auto& c : cases) {
    int16_t st = -1;
    k.kit.MusicPlay(st, 7, kRate, 0, kPlayLoop, c.path);
    EXPECT_NE(st, status::kPlaying) << c.what;
    EXPECT_NE(st, status::kNoMemory) << c.what;
    EXPECT_FALSE(k.kit.playing()) << c.what;
  }
  int16_t st = -1;
  k.kit.MusicPlay(st, 7, kRate, 0, kPlayLoop, k.files.path("nothere.mod"));
  EXPECT_EQ(st, status::kCannotOpen);
}

TEST(MusicKit, AlreadyPlayingStopAndDevices) {
  Kit k;
  ASSERT_EQ(k.play(ToneModule()), status::kPlaying);
  EXPECT_EQ(k.play(ToneModule(0, false)), status::kAlreadyPlaying);
  k.kit.MusicStop();
  k.kit.MusicStop();
  EXPECT_FALSE(k.kit.playing());
  EXPECT_TRUE(k.kit.render(100).empty());
  // Every device of the menu plays (only the low byte counts); others do not.
  for (int dev : {0, 1, 7, 11, 0x107}) {
    EXPECT_EQ(k.play(ToneModule(), kPlayLoop, dev), status::kPlaying) << dev;
    k.kit.MusicStop();
  }
  int16_t st = k.play(ToneModule(), kPlayLoop, 3);
  EXPECT_NE(st, status::kPlaying);
  EXPECT_NE(st, status::kNoMemory);
  MusicKit fresh{Output::Memory};
  fresh.MusicStop();  // nothing ever played
}

// The recording holds what played between the play and the stop, to the frame, even when
// it stops before anything went to the disk.
TEST(MusicKit, StopFromAnotherThreadWhileRecording) {
  using clock = std::chrono::steady_clock;
  TempFiles files;
  std::string wav = files.path("out.wav");
  std::string mod = files.write("s.mod", ToneModule());
  setenv("QPACK_AUDIO_WAV", wav.c_str(), 1);
  MusicKit kit;
  unsetenv("QPACK_AUDIO_WAV");
  ASSERT_EQ(kit.output(), Output::WavFile);
  kit.MusicInit();
  kit.MusicSetMemory(0, 300000);
  int16_t st = -1;
  const auto before_play = clock::now();
  kit.MusicPlay(st, 7, kRate, 0, kPlayLoop, mod);
  const auto after_play = clock::now();
  ASSERT_EQ(st, status::kPlaying);
  // Long enough for a few wakes, shorter than the recorder holds frames before writing.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto before_stop = clock::now();
  std::thread other([&] { kit.MusicStop(); });
  other.join();
  const auto after_stop = clock::now();
  kit.MusicStop();

  std::ifstream in(wav, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(b.size(), 44u);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                 static_cast<uint8_t>(b[at + 2]) << 16 |
                                 static_cast<uint8_t>(b[at + 3]) << 24);
  };
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), static_cast<uint32_t>(kRate));
  EXPECT_EQ(u32(40), b.size() - 44);
  EXPECT_EQ(u32(4), b.size() - 8);
  ASSERT_EQ((b.size() - 44) % 4, 0u);
  const size_t frames = (b.size() - 44) / 4;
  auto frames_in = [](clock::duration d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) * kRate /
           1e6;
  };
  EXPECT_GE(static_cast<double>(frames), std::floor(frames_in(before_stop - after_play)));
  EXPECT_LE(static_cast<double>(frames), std::ceil(frames_in(after_stop - before_play)));
  std::vector<int16_t> s(frames * 2);
  std::memcpy(s.data(), b.data() + 44, s.size() * 2);
  EXPECT_GT(rms(s), 1000);
}

// A disk that fills up mid-chunk (here the file size limit) ends the recording at its last
// whole frame, with a header that says how long it is.
TEST(MusicKit, RecordingCutShortByAFullDiskKeepsItsHeaderTrue) {
  TempFiles files;
  std::string wav = files.path("full.wav");
  std::string mod = files.write("s.mod", ToneModule());
  constexpr rlim_t kLimit = 44 + 5002;  // half a chunk and half a frame
  int code = testkit::in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{kLimit, kLimit};
    setrlimit(RLIMIT_FSIZE, &lim);
    setenv("QPACK_AUDIO_WAV", wav.c_str(), 1);
    MusicKit kit;
    kit.MusicInit();
    kit.MusicSetMemory(0, 300000);
    int16_t st = -1;
    kit.MusicPlay(st, 7, kRate, 0, kPlayLoop, mod);
    if (st != status::kPlaying) return 2;
    // Far more sound than the limit leaves room for; what fits is written when it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kit.MusicStop();
    return 0;
  });
  ASSERT_EQ(code, 0);
  std::ifstream in(wav, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(b.size(), 44u + 5000);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                                 static_cast<uint8_t>(b[at + 2]) << 16 |
                                 static_cast<uint8_t>(b[at + 3]) << 24);
  };
  EXPECT_EQ(u32(40), 5000u);
  EXPECT_EQ(u32(4), 5000u + 36);
}

TEST(MusicKit, AudioDeviceWritesNothingToTheTerminal) {
  // Whatever this machine has (a sound card or none), opening the device must not print,
  // and a missing device is a plain "not playing" status.
  TempFiles files;
  std::string err = files.path("stderr.txt");
  fflush(stderr);
  int saved = dup(2);
  int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  int16_t st = -1;
  {
    MusicKit kit{Output::Device};
    kit.MusicInit();
    kit.MusicSetMemory(0, 300000);
    kit.MusicSetLevels(255, 255, 255, 0);  // silent if there is a device
    kit.MusicPlay(st, 7, kRate, 0, kPlayLoop, files.write("s.mod", ToneModule()));
    kit.MusicStop();
  }
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  EXPECT_TRUE(st == status::kPlaying || st == status::kNoDevice) << st;
  EXPECT_EQ(std::filesystem::file_size(err), 0u);
}

// Starts the tone on SDL's file-backed driver, which stands in for a sound card: what the
// audio thread pulls lands in `raw`.
int16_t PlayOnDiskDevice(MusicKit& kit, TempFiles& files, const std::string& raw, int device, int mode) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  kit.MusicInit();
  kit.MusicSetMemory(0, 300000);
  int16_t st = -1;
  kit.MusicPlay(st, static_cast<uint16_t>(device), kRate, 0, static_cast<uint16_t>(mode),
                files.write("s.mod", ToneModule()));
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  return st;
}

TEST(MusicKit, DeviceOutputPlaysThroughSdl) {
  TempFiles files;
  std::string raw = files.path("device.raw");
  {
    MusicKit kit{Output::Device};
    ASSERT_EQ(PlayOnDiskDevice(kit, files, raw, 11, kPlayLoop), status::kPlaying);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!std::filesystem::exists(raw) || std::filesystem::file_size(raw) < 16384) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kit.MusicSetLevels(255, 255, 255, 128);  // from the program's thread while the device pulls
    kit.MusicStop();
    kit.MusicStop();
  }
  std::ifstream in(raw, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(b.size(), 16384u);
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  EXPECT_GT(rms(s), 1000);
}

size_t threads() {
  auto it = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(it), end(it)));
}

TEST(MusicKit, DeviceLetsGoOfTheAudioAtTheEndOfAPlayOnceSong) {
  TempFiles files;
  std::string raw = files.path("device.raw");
  MusicKit kit{Output::Device};
  size_t before = threads();
  ASSERT_EQ(PlayOnDiskDevice(kit, files, raw, 7, kPlayOnce), status::kPlaying);
  EXPECT_GT(threads(), before);
  // The song lasts 1.28 s; then the device and every audio thread go, with no stop called.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!kit.song_ended() || threads() != before) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(kit.song_ended());
  EXPECT_EQ(threads(), before);
  EXPECT_GE(std::filesystem::file_size(raw), static_cast<uintmax_t>(kSongFrames10k) * 4);
  kit.MusicStop();
  kit.MusicStop();
}

}  // namespace
}  // namespace pc::sound
