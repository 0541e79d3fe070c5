#pragma once
// A program of the pack run on an 80x25 pseudo-terminal, and what /proc tells about it.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/pty_read.h"

namespace bench_pty {

struct Child {
  pid_t pid = -1;
  int master = -1;
};

// Where the programs come from: the built pack, or the one QPACK_BENCH_PACK names (an
// earlier build, for runs in pairs against it).
inline std::filesystem::path pack_source(const char* built) {
  const char* other = std::getenv("QPACK_BENCH_PACK");
  return other && *other ? std::filesystem::path(other) : std::filesystem::path(built);
}

// A fresh directory in the temporary folder named after `name` and this process, holding
// these files of the pack (from pack_source), for runs of whole programs.
inline std::filesystem::path copy_of_pack(const char* built, const std::string& name,
                                          const std::vector<std::string>& files) {
  namespace fs = std::filesystem;
  fs::path d = fs::temp_directory_path() / (name + "-bench-" + std::to_string(getpid()));
  fs::create_directories(d);
  for (const std::string& f : files)
    fs::copy_file(pack_source(built) / f, d / f, fs::copy_options::overwrite_existing);
  return d;
}

// Starts `program` (a file in dir, run there) with TERM=xterm-256color and the variables of
// `env` set (or, with an empty value, unset).
inline Child spawn(const std::filesystem::path& dir, const std::string& program,
                   const std::vector<std::string>& args = {},
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  Child c;
  c.pid = forkpty(&c.master, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    for (const auto& [name, value] : env)
      value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv((dir / program).c_str(), argv.data());
    _exit(127);
  }
  return c;
}

inline void finish(Child& c) {
  kill(c.pid, SIGTERM);
  waitpid(c.pid, nullptr, 0);
  close(c.master);
  c = Child{};
}

// Milliseconds from the fork to the first byte the program writes to its terminal;
// negative when none came within 10 seconds.
inline double first_byte_ms(const std::filesystem::path& dir, const std::string& program,
                            const std::vector<std::string>& args = {}) {
  auto t0 = std::chrono::steady_clock::now();
  Child c = spawn(dir, program, args);
  pollfd p{c.master, POLLIN, 0};
  double ms = -1;
  if (poll(&p, 1, 10000) > 0)
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  finish(c);
  return ms;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU seconds the process's live threads have run so far, to the nanosecond (the
// scheduler's count; /proc/PID/stat counts in ticks of 10 ms, too coarse for an idle program).
inline double cpu_seconds(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream f(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (f >> ns) total += static_cast<double>(ns) / 1e9;
  }
  return total;
}

// Resident memory in megabytes (VmRSS).
inline double rss_mb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The shared libraries the process has mapped, and how many of them are audio libraries.
inline std::set<std::string> mapped_libraries(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> libs;
  std::string line;
  while (std::getline(f, line)) {
    size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      libs.insert(line.substr(slash + 1));
  }
  return libs;
}

inline int audio_libraries(const std::set<std::string>& libs) {
  return static_cast<int>(std::count_if(libs.begin(), libs.end(), [](const std::string& l) {
    return l.rfind("libSDL2", 0) == 0 || l.rfind("libasound", 0) == 0 || l.rfind("libpulse", 0) == 0;
  }));
}

inline int threads(pid_t pid) {
  auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task");
  return static_cast<int>(std::distance(begin(it), end(it)));
}

// CPU share of one core over `seconds` of idling, reading (and dropping) what it writes;
// the bytes written per second go to bytes_per_s.
inline double idle_cpu_percent(const Child& c, int seconds, double& bytes_per_s) {
  double cpu0 = cpu_seconds(c.pid);
  auto t0 = std::chrono::steady_clock::now();
  size_t bytes = 0;
  char buf[65536];
  while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(seconds)) {
    pollfd p{c.master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(c.master, buf, sizeof buf);
    if (n <= 0) break;
    bytes += static_cast<size_t>(n);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  bytes_per_s = static_cast<double>(bytes) / wall;
  return 100.0 * (cpu_seconds(c.pid) - cpu0) / wall;
}

// Runs `keys` as (text to wait for, key to send) steps, lets the screen settle and measures
// a quiet window of ten seconds: CPU, terminal output, memory, libraries, threads.
inline void measure_idle(benchmark::State& state, const std::filesystem::path& dir,
                         const std::string& program,
                         const std::vector<std::pair<std::string, std::string>>& steps, const char* missed) {
  Child c = spawn(dir, program);
  bool ok = true;
  for (const auto& [wait, key] : steps) {
    ok = ok && read_until(c.master, wait, std::chrono::seconds(60));
    if (ok && !key.empty()) ok = write(c.master, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  }
  if (!ok) {
    kill(c.pid, SIGKILL);
    finish(c);
    state.SkipWithError(missed);
    return;
  }
  // Let the screen settle (entry effects), then measure.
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

// Exec to first byte of `program` beside glint's, in 31 interleaved pairs (medians).
inline void first_byte_beside_glint(benchmark::State& state, const std::filesystem::path& dir,
                                    const std::string& program) {
  std::vector<double> app, glint;
  for (auto _ : state) {
    for (int i = 0; i < 31; ++i) {
      app.push_back(first_byte_ms(dir, program));
      glint.push_back(first_byte_ms(dir, "glint"));
    }
  }
  if (*std::min_element(app.begin(), app.end()) < 0 || *std::min_element(glint.begin(), glint.end()) < 0) {
    state.SkipWithError("a program wrote nothing");
    return;
  }
  state.counters[program + "_ms"] = median(app);
  state.counters["glint_ms"] = median(glint);
}

}  // namespace bench_pty
