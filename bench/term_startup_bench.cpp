// The time from the first frame's request to its last byte on a pseudo-terminal: with no
// queries (the environment says 24-bit), with queries nobody answers (the cost is the
// deadline) and with queries answered at once by a thread playing the terminal.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/pty_read.h"
#include "platform/screen/video_memory.h"
#include "platform/terminal/terminal_presenter.h"

namespace {

enum class Peer { kNoQueries, kSilent, kAnswering };

// What a terminal that takes 24-bit colour sends back.
const char kAnswers[] = "\x1bP1$r0;38:2::12:34:56m\x1b\\\x1bP1+r524742=38\x1b\\\x1b[?62;22c";

void BM_FirstFrame(benchmark::State& state, Peer peer) {
  if (peer == Peer::kNoQueries)
    setenv("COLORTERM", "truecolor", 1);
  else
    unsetenv("COLORTERM");
  setenv("TERM", "xterm", 1);
  unsetenv("QPACK_COLOURS");
  unsetenv("TMUX");
  pc::VideoMemory s;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      s.put(r, c, static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(1 + c % 15));
  for (auto _ : state) {
    int master = -1, slave = -1;
    if (!bench_pty::open_80x25(master, slave)) {
      state.SkipWithError("openpty failed");
      return;
    }
    std::atomic<bool> stop{false};
    // Reads everything (a full pty buffer would stall the writer) and answers if asked to.
    std::thread term([&] {
      std::string seen;
      bool answered = peer != Peer::kAnswering;
      char buf[65536];
      while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) continue;
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        if (answered) continue;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find("\x1b[c") != std::string::npos) {
          ssize_t w = write(master, kAnswers, sizeof kAnswers - 1);
          (void)w;
          answered = true;
        }
      }
    });
    {
      pc::TerminalPresenter tty(ttyname(slave));
      auto t0 = std::chrono::steady_clock::now();
      tty.show(s, 0);
      auto t1 = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
      if (peer == Peer::kAnswering && tty.caps().depth != pc::ColourDepth::k24bit)
        state.SkipWithError("the answers were not understood");
      tty.restore();
    }
    stop = true;
    term.join();
    close(slave);
    close(master);
  }
}
BENCHMARK_CAPTURE(BM_FirstFrame, no_queries, Peer::kNoQueries)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, silent_terminal, Peer::kSilent)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstFrame, answering_terminal, Peer::kAnswering)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
