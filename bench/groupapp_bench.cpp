// groupapp as a whole process on an 80x25 pseudo-terminal, with "No Sound" chosen:
// - MenuIdle: idling in its main menu, where the corner animations redraw about 18 times a
//   second and the program must sleep between ticks: CPU share of one core, bytes per
//   second to the terminal, resident memory, mapped libraries (audio ones among them) and
//   threads.
// - FirstByte: exec to the first byte on the terminal, in pairs with glint (which maps no
//   audio library), medians of the pairs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_pty;

fs::path pack_copy() {
  static fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("groupapp-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    for (const char* f : {"groupapp", "q-app.q", "glint", "glint.dat"})
      fs::copy_file(bench_pty::pack_source(QPACK_PACK_DIR) / f, d / f, fs::copy_options::overwrite_existing);
    return d;
  }();
  return dir;
}

void BM_MenuIdle(benchmark::State& state) {
  for (auto _ : state) {
    Child c = spawn(pack_copy(), "groupapp");
    bool ok = read_until(c.master, "CHOOSE", std::chrono::seconds(20));
    if (ok && write(c.master, "5", 1) != 1) ok = false;
    if (ok) ok = read_until(c.master, "Slam", std::chrono::seconds(60));
    if (ok && write(c.master, "x", 1) != 1) ok = false;
    if (ok) ok = read_until(c.master, "APPLICATION", std::chrono::seconds(20));
    if (!ok) {
      kill(c.pid, SIGKILL);
      finish(c);
      state.SkipWithError("groupapp did not reach its menu");
      break;
    }
    // Let the menu settle (the entry's shutter and flash), then measure a quiet window.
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
BENCHMARK(BM_MenuIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FirstByte(benchmark::State& state) {
  std::vector<double> app, glint;
  for (auto _ : state) {
    for (int i = 0; i < 31; ++i) {
      app.push_back(first_byte_ms(pack_copy(), "groupapp"));
      glint.push_back(first_byte_ms(pack_copy(), "glint"));
    }
  }
  if (*std::min_element(app.begin(), app.end()) < 0 || *std::min_element(glint.begin(), glint.end()) < 0) {
    state.SkipWithError("a program wrote nothing");
    return;
  }
  state.counters["groupapp_ms"] = median(app);
  state.counters["glint_ms"] = median(glint);
}
BENCHMARK(BM_FirstByte)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(pack_copy());
  return 0;
}
