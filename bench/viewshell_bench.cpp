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

#include "pty_process.h"

#include "platform/harness.h"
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
    fs::path d = fs::temp_directory_path() / ("viewshell-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    for (const char* f : {"viewshell", "q-view.q", "glint", "glint.dat"})
      fs::copy_file(bench_pty::pack_source(QPACK_PACK_DIR) / f, d / f, fs::copy_options::overwrite_existing);
    for (int i = 0; i < 20; ++i) std::ofstream(d / ("ART" + std::to_string(i) + ".ANS")) << "x";
    return d;
  }();
  return dir;
}

void BM_BrowseIdle(benchmark::State& state) {
  using namespace bench_pty;
  for (auto _ : state) {
    Child c = spawn(pack_copy(), "viewshell");
    bool ok = read_until(c.master, "CHOOSE", std::chrono::seconds(20));
    if (ok && write(c.master, "5", 1) != 1) ok = false;
    if (ok) ok = read_until(c.master, "PRESS", std::chrono::seconds(60));
    if (ok && write(c.master, " ", 1) != 1) ok = false;
    if (ok) ok = read_until(c.master, "QUIT", std::chrono::seconds(20));
    if (!ok) {
      kill(c.pid, SIGKILL);
      finish(c);
      state.SkipWithError("viewshell did not reach its list");
      break;
    }
    read_until(c.master, "\x01never", std::chrono::seconds(2));
    double bytes_per_s = 0;
    double cpu = idle_cpu_percent(c, 10, bytes_per_s);
    auto libs = mapped_libraries(c.pid);
    state.SetIterationTime(10);
    state.counters["cpu_percent"] = cpu;
    state.counters["terminal_bytes_per_s"] = bytes_per_s;
    state.counters["rss_mb"] = rss_mb(c.pid);
    state.counters["libraries"] = static_cast<double>(libs.size());
    state.counters["audio_libraries"] = audio_libraries(libs);
    state.counters["threads"] = threads(c.pid);
    finish(c);
  }
}
BENCHMARK(BM_BrowseIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FirstByte(benchmark::State& state) {
  using namespace bench_pty;
  std::vector<double> shell, glint;
  for (auto _ : state) {
    for (int i = 0; i < 31; ++i) {
      shell.push_back(first_byte_ms(pack_copy(), "viewshell"));
      glint.push_back(first_byte_ms(pack_copy(), "glint"));
    }
  }
  if (*std::min_element(shell.begin(), shell.end()) < 0 || *std::min_element(glint.begin(), glint.end()) < 0) {
    state.SkipWithError("a program wrote nothing");
    return;
  }
  state.counters["viewshell_ms"] = median(shell);
  state.counters["glint_ms"] = median(glint);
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
