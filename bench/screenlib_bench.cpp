// Drawing costs of the screen library on a machine with a fake clock and no terminal, so
// only the library's own work is measured.
#include <benchmark/benchmark.h>

#include "testkit/harness.h"
#include "screenlib/console.h"

namespace {

// A full-screen picture slid in from above: one PutBlock per row position, as the
// programs' slide effects draw it.
void BM_SlideFullScreenBlock(benchmark::State& state) {
  pc::TestMachine t;
  screenlib::Console con(t.m);
  for (int i = 0; i < 4000; i += 2) t.m.screen.data()[i] = static_cast<uint8_t>('A' + i % 26);
  const std::string picture = con.GetBlock(1, 1, 25, 80);
  for (auto _ : state) {
    for (int row = -23; row <= 1; ++row) con.PutBlock(picture, row, 1);
    benchmark::DoNotOptimize(t.m.screen.data());
  }
  state.SetItemsProcessed(state.iterations() * 25);
}
BENCHMARK(BM_SlideFullScreenBlock);

void BM_PrintAtRow(benchmark::State& state) {
  pc::TestMachine t;
  screenlib::Console con(t.m);
  const std::string row(80, '\xB1');
  int r = 0;
  for (auto _ : state) con.PrintAt(row, 1 + r++ % 25, 1, 0x1F);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintAtRow);

// The device menu window, animated without pauses.
void BM_DeviceMenuWindow(benchmark::State& state) {
  pc::TestMachine t;
  screenlib::Console con(t.m);
  for (auto _ : state)
    con.DrawWindow(7, 27, 11, 53, 1, screenlib::Console::MakeAttr(9, 1), -1, 0, 12,
                   "CHOOSE YOUR OUTPUT DEVICE");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceMenuWindow);

// A screenful of console text that scrolls at the bottom.
void BM_WriteLineScrolling(benchmark::State& state) {
  pc::TestMachine t;
  screenlib::Console con(t.m);
  const std::string line(60, 'x');
  con.SetCursor(24, 1);
  for (auto _ : state) con.WriteLine(line);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteLineScrolling);

}  // namespace

BENCHMARK_MAIN();
