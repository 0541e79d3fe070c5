// The list build of viewshell's start in a directory of N files: the first start (no list
// file yet) and the second (the list file names every file). Goal: the second within 5 % of
// the first.
#include <benchmark/benchmark.h>

#include <filesystem>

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

BENCHMARK(BM_FirstStart)->Arg(500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondStart)->Arg(500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
