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

#include "bench/pty_process.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_pty;

fs::path pack_copy() {
  static fs::path dir =
      copy_of_pack(QPACK_PACK_DIR, "groupapp", {"groupapp", "q-app.q", "glint", "glint.dat"});
  return dir;
}

void BM_MenuIdle(benchmark::State& state) {
  for (auto _ : state)
    measure_idle(state, pack_copy(), "groupapp", {{"CHOOSE", "5"}, {"Slam", "x"}, {"APPLICATION", ""}},
                 "groupapp did not reach its menu");
}
BENCHMARK(BM_MenuIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FirstByte(benchmark::State& state) { first_byte_beside_glint(state, pack_copy(), "groupapp"); }
BENCHMARK(BM_FirstByte)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(pack_copy());
  return 0;
}
