// The list build of viewshell's start in a directory of N files: the first start (no list
// file yet) and the second (the list file names every file). Goal: the second within 5 % of
// the first.
// - OnATerminal: viewshell as a whole process on an 80x25 pseudo-terminal in a directory of
//   50000 files, started twice: milliseconds from the device key to the title's prompt (the
//   list is built in between, then the title slides in for 26 x 20 ms) and from the title's
//   key to the list on the screen, and
//   whether the second start rewrote the list file (goal: within 150 ms, no rewrite).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "bench/pty_process.h"
#include "platform/harness.h"
#include "viewshell/shell.h"

namespace {

void MakeFiles(const pc::TempDir& dir, int n) {
  for (int i = 0; i < n; ++i) dir.write("A" + std::to_string(i) + ".ANS", "x");
}

void BM_FirstStart(benchmark::State& state) {
  pc::TempDir dir;
  MakeFiles(dir, static_cast<int>(state.range(0)));
  pc::TestMachine t;
  viewshell::Shell shell(t.m);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(dir.path() / "q-diz.q");
    state.ResumeTiming();
    shell.BuildList();
  }
  state.counters["entries"] = shell.entryCount - 1;
}

void BM_SecondStart(benchmark::State& state) {
  pc::TempDir dir;
  MakeFiles(dir, static_cast<int>(state.range(0)));
  pc::TestMachine t;
  viewshell::Shell shell(t.m);
  shell.BuildList();  // the first start writes the list file
  for (auto _ : state) shell.BuildList();
  state.counters["entries"] = shell.entryCount - 1;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The list file's identity: a rewrite through a temporary file gives a new inode.
std::pair<ino_t, int64_t> identity(const std::filesystem::path& f) {
  struct stat st {};
  if (stat(f.c_str(), &st) != 0) return {0, 0};
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void BM_OnATerminal(benchmark::State& state) {
  namespace fs = std::filesystem;
  const int files = static_cast<int>(state.range(0));
  fs::path dir = bench_pty::copy_of_pack(QPACK_PACK_DIR, "viewshell-start", {"viewshell", "q-view.q"});
  for (int i = 0; i < files; ++i) std::ofstream(dir / ("A" + std::to_string(i) + ".ANS")) << "x";
  double build_ms = 0, list_ms = 0;
  bool rewritten = false;
  int starts = 0;
  for (auto _ : state) {
    for (int start = 0; start < 2; ++start) {
      auto before = identity(dir / "q-diz.q");
      bench_pty::Child c = bench_pty::spawn(dir, "viewshell");
      if (!bench_pty::read_until(c.master, "CHOOSE YOUR OUTPUT DEVICE", std::chrono::seconds(20))) {
        state.SkipWithError("no device menu");
        bench_pty::finish(c);
        return;
      }
      auto t0 = std::chrono::steady_clock::now();
      (void)!write(c.master, "5", 1);
      pollfd p{c.master, POLLIN, 0};
      if (!bench_pty::read_until(c.master, "PRESS A KEY", std::chrono::seconds(20))) {
        state.SkipWithError("no title");
        bench_pty::finish(c);
        return;
      }
      double built = ms_since(t0);
      (void)poll(&p, 1, 300);  // the title settles
      auto t1 = std::chrono::steady_clock::now();
      (void)!write(c.master, " ", 1);
      bool listed = bench_pty::read_until(c.master, "file #", std::chrono::seconds(20));
      double shown = ms_since(t1);
      bench_pty::finish(c);
      if (!listed) {
        state.SkipWithError("no list");
        return;
      }
      if (start == 1) {
        build_ms += built;
        list_ms += shown;
        rewritten |= identity(dir / "q-diz.q") != before;
        ++starts;
      }
    }
  }
  fs::remove_all(dir);
  state.counters["key_to_title_ms"] = build_ms / starts;
  state.counters["key_to_list_ms"] = list_ms / starts;
  state.counters["second_start_rewrote"] = rewritten ? 1 : 0;
}
BENCHMARK(BM_OnATerminal)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstStart)->Arg(500)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondStart)->Arg(500)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
