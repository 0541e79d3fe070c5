// The browse loop idles on the real clock: it polls, moves the shine and pauses 50 ms a pass.
// - BrowseLoopIdle: in this process, the frames through the terminal's frame encoder (into
//   memory), as they would go to a tty.
// - BrowseIdle: viewshell as a whole process on an 80x25 pseudo-terminal with "No Sound"
//   chosen: CPU share of one core, resident memory, mapped libraries, threads.
// - FirstByte: exec to the first byte on the terminal, in pairs with glint, medians.
#include <benchmark/benchmark.h>
#include <time.h>

#include <filesystem>
#include <fstream>

#include "bench/pty_process.h"

#include "testkit/harness.h"
#include "platform/terminal/frame_encoder.h"
#include "viewshell/shell.h"

namespace {

class EncodingPresenter : public pc::ScriptedPresenter {
 public:
  using ScriptedPresenter::ScriptedPresenter;
  void show(const pc::VideoMemory& screen, int64_t) override {
    out_.clear();
    encoder_.encode(screen, true, out_);
    bytes += out_.size();
  }
  size_t bytes = 0;

 private:
  pc::FrameEncoder encoder_;
  std::string out_;
};

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void BM_BrowseLoopIdle(benchmark::State& state) {
  pc::TempDir dir;
  std::filesystem::copy_file(std::filesystem::path(QPACK_PACK_DIR) / "q-view.q", dir.path() / "q-view.q");
  for (int i = 0; i < 20; ++i) dir.write("ART" + std::to_string(i) + ".ANS", "x");
  pc::SystemClock clock;
  EncodingPresenter presenter(clock);
  pc::Machine m(clock, presenter);
  viewshell::Shell shell(m);
  shell.BuildList();
  shell.ReadScreens();
  shell.current = 2;  // a file entry, so the shine runs over a title
  const int64_t kWaitUs = 3000000;
  double cpu = 0, wall = 0;
  size_t frames_bytes = 0;
  for (auto _ : state) {
    shell.ShowMainScreen();
    int64_t start = clock.monotonic_us();
    presenter.script_at(start + kWaitUs, "\r");
    size_t bytes0 = presenter.bytes;
    double c0 = CpuSeconds();
    shell.BrowseLoop();
    cpu += CpuSeconds() - c0;
    wall += (clock.monotonic_us() - start) * 1e-6;
    frames_bytes += presenter.bytes - bytes0;
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["tty_bytes_per_s"] = frames_bytes / wall;
}
BENCHMARK(BM_BrowseLoopIdle)->Iterations(2)->Unit(benchmark::kMillisecond);

namespace fs = std::filesystem;

fs::path pack_copy() {
  static fs::path dir = [] {
    fs::path d =
        bench_pty::copy_of_pack(QPACK_PACK_DIR, "viewshell", {"viewshell", "q-view.q", "glint", "glint.dat"});
    for (int i = 0; i < 20; ++i) std::ofstream(d / ("ART" + std::to_string(i) + ".ANS")) << "x";
    return d;
  }();
  return dir;
}

void BM_BrowseIdle(benchmark::State& state) {
  for (auto _ : state)
    bench_pty::measure_idle(state, pack_copy(), "viewshell", {{"CHOOSE", "5"}, {"PRESS", " "}, {"QUIT", ""}},
                            "viewshell did not reach its list");
}
BENCHMARK(BM_BrowseIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FirstByte(benchmark::State& state) {
  bench_pty::first_byte_beside_glint(state, pack_copy(), "viewshell");
}
BENCHMARK(BM_FirstByte)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(pack_copy());
  return 0;
}
