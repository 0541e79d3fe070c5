// CPU time of the music kit per minute of music, against the xmp player rendering the same
// module at the same rate to a file. Both run here, one after the other, on one machine.
// RecorderRealTime: the WAV recorder (QPACK_AUDIO_WAV) recording in real time, CPU
// milliseconds per second of music (its wake-ups included). RecorderFloor: libxmp alone
// mixing the same module at the recorder's pace, four sleeps a second and nothing written:
// the floor under any recorder that mixes in quarter seconds, on the machine as it is at
// the time (its wakes are slow and cold, so the two are best compared in one run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pack/packtool/mod_writer.h"
#include "platform/sound/music_kit.h"

namespace {

using namespace pc::sound;
using namespace packtool;

constexpr int kRate = 10000;
constexpr int kSeconds = 300;  // five minutes a run, so start-up costs little

std::filesystem::path work_dir() {
  static std::filesystem::path dir = [] {
    char tmpl[] = "/tmp/sound-bench-XXXXXX";
    return std::filesystem::path(mkdtemp(tmpl));
  }();
  return dir;
}

// A busy four-channel song: lead, bass, chords and drums on every channel, with effects.
std::string bench_module() {
  ModuleDesc m;
  m.title = "bench";
  m.samples = {
      {.name = "lead",
       .wave = Wave::Square,
       .length = 4000,
       .cycle = 32,
       .amplitude = 70,
       .volume = 48,
       .attack = 40,
       .decay = 1500,
       .sustain = 0.6,
       .loop_start = 2000,
       .loop_length = 2000},
      {.name = "bass",
       .wave = Wave::Saw,
       .length = 3200,
       .cycle = 64,
       .amplitude = 90,
       .volume = 64,
       .decay = 3000,
       .sustain = 0.3,
       .loop_start = 1600,
       .loop_length = 1600},
      {.name = "pad",
       .wave = Wave::Triangle,
       .length = 6400,
       .cycle = 32,
       .amplitude = 80,
       .volume = 40,
       .attack = 800,
       .loop_start = 3200,
       .loop_length = 3200},
      {.name = "noise",
       .wave = Wave::Noise,
       .length = 2400,
       .amplitude = 100,
       .volume = 50,
       .decay = 2400,
       .sustain = 0.0,
       .seed = 3},
  };
  const char* scale[] = {"C-2", "D-2", "E-2", "G-2", "A-2", "C-3", "D-3", "E-3"};
  for (int pat = 0; pat < 4; ++pat) {
    Pattern p;
    for (int r = 0; r < 64; ++r) {
      p.rows[r][0] =
          Note{NotePeriod(scale[(r * 3 + pat) % 8]), 1, r % 8 == 4 ? 0x4 : 0, r % 8 == 4 ? 0x46 : 0};
      if (r % 2 == 0) p.rows[r][1] = Note{NotePeriod(scale[(r / 8 + pat) % 4]) * 2, 2, 0, 0};
      if (r % 16 == 0)
        p.rows[r][2] = Note{NotePeriod(scale[(pat + 2) % 8]), 3, 0x0, 0};
      else if (r % 4 == 2)
        p.rows[r][2] = Note{0, 0, 0xA, 0x02};
      p.rows[r][3] = Note{r % 4 == 0 ? NotePeriod("C-3") : NotePeriod("G-3"), 4, 0xC, r % 4 == 0 ? 64 : 24};
    }
    m.patterns.push_back(p);
  }
  m.order = {0, 1, 2, 3, 0, 1, 2, 3};  // 8 x 7.68 s
  return WriteMod(m);
}

std::string module_path() {
  static std::string path = [] {
    std::string p = (work_dir() / "bench.mod").string();
    std::ofstream(p, std::ios::binary) << bench_module();
    return p;
  }();
  return path;
}

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double kit_total = 0, xmp_total = 0;
int kit_runs = 0, xmp_runs = 0;

// The benchmark's module, looped at kRate on voice 7; false (the run marked failed) when
// the kit does not play it.
bool play_module(MusicKit& kit, benchmark::State& state, const char* failure) {
  kit.MusicInit();
  kit.MusicSetMemory(0, 300000);
  int16_t st = -1;
  kit.MusicPlay(st, 7, kRate, 0, kPlayLoop, module_path());
  if (st == status::kPlaying) return true;
  state.SkipWithError(failure);
  return false;
}

void BM_KitToFile(benchmark::State& state) {
  std::string out = (work_dir() / "kit.raw").string();
  for (auto _ : state) {
    double t0 = cpu_now();
    MusicKit kit(Output::Memory);
    if (!play_module(kit, state, "the kit did not play")) return;
    std::FILE* f = std::fopen(out.c_str(), "wb");
    for (int left = kRate * kSeconds; left > 0; left -= 1024) {
      auto s = kit.render(static_cast<size_t>(std::min(left, 1024)));
      std::fwrite(s.data(), sizeof(int16_t), s.size(), f);
    }
    std::fclose(f);
    kit.MusicStop();
    double cpu = cpu_now() - t0;
    state.SetIterationTime(cpu);
    kit_total += cpu;
    ++kit_runs;
  }
  state.counters["cpu_s_per_music_min"] = kit_total / kit_runs / (kSeconds / 60.0);
}

// The interpolation the kit's mixer uses (libxmp's default), by xmp's option name.
const char* kit_interpolation() {
  xmp_context ctx = xmp_create_context();
  int interp = xmp_get_player(ctx, XMP_PLAYER_INTERP);
  xmp_free_context(ctx);
  switch (interp) {
    case XMP_INTERP_NEAREST: return "nearest";
    case XMP_INTERP_SPLINE: return "spline";
    default: return "linear";
  }
}

void BM_XmpToFile(benchmark::State& state) {
  std::string out = (work_dir() / "xmp.wav").string();
  std::string rate = std::to_string(kRate), secs = std::to_string(kSeconds);
  std::string mod = module_path();
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("xmp", "xmp", "-q", "--norc", "--nocmd", "-f", rate.c_str(), "-i", kit_interpolation(), "-l",
             "-t", secs.c_str(), "-o", out.c_str(), mod.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int wstatus = 0;
    rusage ru{};
    wait4(pid, &wstatus, 0, &ru);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
      state.SkipWithError("xmp did not run");
      return;
    }
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    state.SetIterationTime(cpu);
    xmp_total += cpu;
    ++xmp_runs;
  }
  state.counters["cpu_s_per_music_min"] = xmp_total / xmp_runs / (kSeconds / 60.0);
}

void BM_RecorderRealTime(benchmark::State& state) {
  std::string out = (work_dir() / "kit.wav").string();
  constexpr int kRecordSeconds = 30;
  double cpu = 0;
  for (auto _ : state) {
    MusicKit kit(Output::WavFile, out);
    if (!play_module(kit, state, "the kit did not record")) return;
    double t0 = cpu_now();
    timespec wait{kRecordSeconds, 0};
    while (nanosleep(&wait, &wait) != 0) {}
    kit.MusicStop();
    cpu = cpu_now() - t0;
    state.SetIterationTime(kRecordSeconds);
  }
  state.counters["cpu_ms_per_music_s"] = 1000.0 * cpu / kRecordSeconds;
}

void BM_RecorderFloor(benchmark::State& state) {
  constexpr int kRecordSeconds = 30;
  std::ifstream in(module_path(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  double cpu = 0;
  for (auto _ : state) {
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module_from_memory(ctx, bytes.data(), static_cast<long>(bytes.size())) != 0 ||
        xmp_start_player(ctx, kRate, 0) != 0) {
      xmp_free_context(ctx);
      state.SkipWithError("libxmp did not play");
      return;
    }
    double t0 = cpu_now();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    long mixed = 0;
    for (int wake = 1; wake <= kRecordSeconds * 4; ++wake) {
      next.tv_nsec += 250000000;
      if (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
      }
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
      for (long due = static_cast<long>(wake) * kRate / 4; mixed < due;) {
        xmp_play_frame(ctx);
        xmp_frame_info fi;
        xmp_get_frame_info(ctx, &fi);
        mixed += fi.buffer_size / 4;
      }
    }
    cpu = cpu_now() - t0;
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    state.SetIterationTime(kRecordSeconds);
  }
  state.counters["cpu_ms_per_music_s"] = 1000.0 * cpu / kRecordSeconds;
}

BENCHMARK(BM_RecorderRealTime)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RecorderFloor)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_KitToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_XmpToFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (kit_runs && xmp_runs) {
    double ratio = (kit_total / kit_runs) / (xmp_total / xmp_runs);
    std::printf("kit / xmp CPU time per minute of music at %d Hz (%s interpolation): %.3f (goal <= 1.2)\n",
                kRate, kit_interpolation(), ratio);
  }
  if (!std::getenv("SOUND_BENCH_KEEP")) std::filesystem::remove_all(work_dir());
  return 0;
}
