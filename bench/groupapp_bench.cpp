// groupapp idling in its main menu: the corner animations redraw about 18 times a second,
// and the program must sleep between ticks. Measured on an 80x25 pseudo-terminal.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "pty_read.h"

namespace {

namespace fs = std::filesystem;
using bench_pty::read_until;
using Clock = std::chrono::steady_clock;

// CPU seconds the process has used so far, all its threads, in nanoseconds from the
// scheduler (the tick counts of /proc/PID/stat are 10 ms coarse: 0.1 % over 10 s).
double cpu_seconds(pid_t pid) {
  double ns = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(task.path() / "schedstat");
    unsigned long long on_cpu = 0;
    if (f >> on_cpu) ns += static_cast<double>(on_cpu);
  }
  return ns / 1e9;
}

void BM_MenuIdle(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("groupapp-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const char* f : {"groupapp", "q-app.q"}) fs::copy_file(fs::path(QPACK_PACK_DIR) / f, dir / f,
                                                             fs::copy_options::overwrite_existing);
  for (auto _ : state) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      execl((dir / "groupapp").c_str(), "groupapp", static_cast<char*>(nullptr));
      _exit(127);
    }
    bool ok = read_until(master, "CHOOSE", std::chrono::seconds(20));
    if (ok && write(master, "5", 1) != 1) ok = false;
    if (ok) ok = read_until(master, "Slam", std::chrono::seconds(60));
    if (ok && write(master, "x", 1) != 1) ok = false;
    if (ok) ok = read_until(master, "APPLICATION", std::chrono::seconds(20));
    if (!ok) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(master);
      state.SkipWithError("groupapp did not reach its menu");
      break;
    }
    // Let the menu settle (the entry's shutter and flash), then measure a quiet window.
    read_until(master, "\x01never", std::chrono::seconds(2));
    double cpu0 = cpu_seconds(pid);
    auto t0 = Clock::now();
    size_t bytes = 0;
    char buf[65536];
    while (Clock::now() - t0 < std::chrono::seconds(10)) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      bytes += static_cast<size_t>(n);
    }
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    double cpu = cpu_seconds(pid) - cpu0;
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["terminal_bytes_per_s"] = static_cast<double>(bytes) / wall;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(master);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_MenuIdle)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
