// glint's costs: rendering an art screen, the time from start to the first full frame on a
// pseudo-terminal (beside Debian's ansilove turning the same file into a PNG, both whole
// processes), the peak memory of a view, and the same for the modern mode on a 150 KB file;
// glint --png beside ansilove, run in turn, on files of 6, 45, 100 and 150 KB, with the
// medians, their ratio, and both pictures' dimensions and file sizes (and that ratio);
// glint --info on a quoted pattern beside the shell's glob of it, over 8000 and 65000 files;
// and the bytes a scroll step of the modern mode costs on 24-bit art beside the same art in
// palette colours.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/glint_art.h"
#include "bench/pty_read.h"
#include "glint/render_ansi.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path& bench_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("glint-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// An art file of `bytes` bytes in the benchmark's directory, made once.
std::string sized_art(size_t bytes) {
  std::string p = (bench_dir() / ("ART" + std::to_string(bytes / 1024) + ".ANS")).string();
  if (!fs::exists(p)) std::ofstream(p, std::ios::binary) << glint_bench::art_screen(bytes, true);
  return p;
}

const std::string& art_file() {
  static const std::string path = [] {
    std::string p = (bench_dir() / "ART.ANS").string();
    std::ofstream(p, std::ios::binary) << glint_bench::art_screen(60000, true);
    return p;
  }();
  return path;
}

void BM_RenderAnsi(benchmark::State& state) {
  std::string art = glint_bench::art_screen(glint::kTextBufferBytes, false);
  std::memcpy(glint::state.text_buffer, art.data(), art.size());
  glint::state.text_count = static_cast<uint16_t>(art.size());
  int rows = 0;
  for (auto _ : state) {
    std::memset(glint::state.virtual_screen, 0, sizeof glint::state.virtual_screen);
    rows = glint::render_ansi();
    benchmark::DoNotOptimize(glint::state.virtual_screen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * glint::state.text_count);
  state.counters["rows"] = rows;
}
BENCHMARK(BM_RenderAnsi);

// Starts glint on the art file in a fresh 80x25 pseudo-terminal; returns the master side.
// With `modern`, the modern mode on `modern_file` (the 150 KB file when none is named).
pid_t start_glint(int& master, bool modern = false, const std::string& modern_file = {}) {
  std::string file = !modern ? art_file() : !modern_file.empty() ? modern_file : sized_art(150 * 1024);
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    if (chdir(bench_dir().c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    // The environment says 24-bit, so no capability queries wait for answers this pseudo-
    // terminal never gives (their deadline is term_startup_bench's subject).
    setenv("COLORTERM", "truecolor", 1);
    if (modern)
      execl(GLINT_PATH, "glint", "--modern", file.c_str(), static_cast<char*>(nullptr));
    else
      execl(GLINT_PATH, "glint", "ART.ANS", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Starts `glint --version` with its output thrown away.
pid_t start_version() {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(GLINT_PATH, "glint", "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Reads the terminal until the first frame is complete (its last window row has arrived).
bool read_first_frame(int master) {
  return bench_pty::read_until(master, glint_bench::kFrameMarker, std::chrono::seconds(10));
}

void drain_and_reap(int master, pid_t pid, rusage* usage) {
  char buf[4096];
  int status = 0;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(master, buf, sizeof buf) <= 0) break;
    if (wait4(pid, &status, WNOHANG, usage) == pid) {
      pid = -1;
      break;
    }
  }
  if (pid > 0) wait4(pid, &status, 0, usage);
  close(master);
}

void BM_GlintFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    int master = -1;
    pid_t pid = start_glint(master, state.range(0) != 0);
    if (pid < 0 || !read_first_frame(master)) {
      state.SkipWithError("no frame from glint");
      if (pid > 0) kill(pid, SIGKILL);
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    kill(pid, SIGTERM);
    drain_and_reap(master, pid, nullptr);
  }
}
// Argument 0: the PC viewer on 60000 bytes; 1: the modern mode on 150 KB.
BENCHMARK(BM_GlintFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The floor under the first frame: the same binary started, loaded and ended with no view.
void BM_GlintStartOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto t0 = Clock::now();
    pid_t pid = start_version();
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
}
BENCHMARK(BM_GlintStartOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// One whole process turning `art` into `png` (glint --modern --png, or the other converter),
// its output thrown away; true when it ended well.
bool png_process(const std::string& art, const std::string& png, bool ansilove) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (ansilove)
      execl(ANSILOVE_PATH, "ansilove", "-o", png.c_str(), art.c_str(), static_cast<char*>(nullptr));
    else
      execl(GLINT_PATH, "glint", "--modern", "--png", png.c_str(), art.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_AnsiloveToPng(benchmark::State& state) {
  std::string png = art_file() + ".png";
  for (auto _ : state) {
    auto t0 = Clock::now();
    bool ok = png_process(art_file(), png, true);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!ok) {
      state.SkipWithError("ansilove failed");
      break;
    }
  }
}
BENCHMARK(BM_AnsiloveToPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// One whole view: first frame, a few scrolls and a line-mode switch, Esc; the peak resident
// memory of the process.
void BM_ViewPeakMemory(benchmark::State& state) {
  long peak_kb = 0;
  for (auto _ : state) {
    int master = -1;
    pid_t pid = start_glint(master, state.range(0) != 0);
    if (pid < 0 || !read_first_frame(master)) {
      state.SkipWithError("no frame from glint");
      if (pid > 0) kill(pid, SIGKILL);
      break;
    }
    const char keys[] = "\x1b[6~\x1b[6~\x1b[BMM\x1b[5~";
    if (write(master, keys, sizeof keys - 1) < 0) break;
    usleep(100000);
    if (write(master, "\x1b", 1) < 0) break;
    rusage usage{};
    drain_and_reap(master, pid, &usage);
    peak_kb = usage.ru_maxrss;
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peak_kb);
  // The same binary printing its version: what the process costs before any view (the
  // shared libraries it is linked with), so the view's own share can be told apart.
  pid_t pid = start_version();
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  state.counters["no_view_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}
BENCHMARK(BM_ViewPeakMemory)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// What a view costs on the terminal: the first frame's bytes and time, and the bytes each
// Down key brings, for the modern mode on the same art in palette colours (argument 0) and
// in 24-bit colours (1).
void BM_ModernScrollBytes(benchmark::State& state) {
  const bool rgb = state.range(0) != 0;
  const std::string file = (bench_dir() / (rgb ? "RGB.ANS" : "PAL.ANS")).string();
  if (!fs::exists(file)) std::ofstream(file, std::ios::binary) << glint_bench::art_screen(60000, true, rgb);
  // Everything the program writes until it has been quiet for quiet_ms.
  auto read_quiet = [](int master, int quiet_ms) {
    size_t n = 0;
    char buf[65536];
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, quiet_ms) > 0;) {
      ssize_t r = read(master, buf, sizeof buf);
      if (r <= 0) break;
      n += static_cast<size_t>(r);
    }
    return n;
  };
  double first_bytes = 0, first_ms = 0, down_bytes = 0;
  constexpr int kDowns = 20;
  for (auto _ : state) {
    int master = -1;
    auto t0 = Clock::now();
    pid_t pid = start_glint(master, true, file);
    // The first frame: up to its marker row, timed, then the rest of it.
    size_t seen = 0;
    const bool framed =
        bench_pty::read_until(master, glint_bench::kFrameMarker, std::chrono::seconds(10), &seen);
    first_ms = 1000 * std::chrono::duration<double>(Clock::now() - t0).count();
    if (!framed) {
      state.SkipWithError("no frame from glint");
      kill(pid, SIGKILL);
      drain_and_reap(master, pid, nullptr);
      return;
    }
    first_bytes = static_cast<double>(seen + read_quiet(master, 200));
    size_t downs = 0;
    for (int i = 0; i < kDowns; ++i) {
      if (write(master, "\x1b[B", 3) != 3) break;
      downs += read_quiet(master, 150);
    }
    down_bytes = static_cast<double>(downs) / kDowns;
    kill(pid, SIGTERM);
    drain_and_reap(master, pid, nullptr);
  }
  state.counters["first_frame_bytes"] = first_bytes;
  state.counters["first_frame_ms"] = first_ms;
  state.counters["bytes_per_down"] = down_bytes;
}
BENCHMARK(BM_ModernScrollBytes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Width and height from a PNG file's header.
std::pair<long, long> png_size(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  unsigned char h[24] = {};
  f.read(reinterpret_cast<char*>(h), sizeof h);
  auto be = [&](int i) { return static_cast<long>(h[i]) << 24 | h[i + 1] << 16 | h[i + 2] << 8 | h[i + 3]; };
  return {be(16), be(20)};
}

// One whole process turning `art` into a new PNG, glint --png or ansilove; the time in
// seconds, negative when it failed. The last picture is removed first (untimed): replacing an
// existing file through a temporary one, as glint does, makes ext4 flush the new file's data
// at the rename.
double png_run(const std::string& art, const std::string& png, bool ansilove) {
  unlink(png.c_str());
  auto t0 = Clock::now();
  bool ok = png_process(art, png, ansilove);
  double t = std::chrono::duration<double>(Clock::now() - t0).count();
  return ok ? t : -1;
}

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : 1000 * (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// glint and ansilove in turn on the same file, so a busy machine slows both alike; the
// medians of each, their ratio and both pictures' sizes.
void BM_PngBesideAnsilove(benchmark::State& state) {
  std::string art = sized_art(static_cast<size_t>(state.range(0)) * 1024);
  std::string ours = art + ".glint.png", theirs = art + ".ansilove.png";
  std::vector<double> glint_s, ansilove_s;
  for (auto _ : state) {
    for (int pair = 0; pair < 40; ++pair) {
      bool glint_first = pair % 2 == 0;
      double a = png_run(art, glint_first ? ours : theirs, !glint_first);
      double b = png_run(art, glint_first ? theirs : ours, glint_first);
      double g = glint_first ? a : b, l = glint_first ? b : a;
      if (g < 0 || l < 0) {
        state.SkipWithError(g < 0 ? "glint wrote no PNG" : "ansilove wrote no PNG");
        return;
      }
      glint_s.push_back(g);
      ansilove_s.push_back(l);
    }
  }
  double g = median_ms(glint_s), l = median_ms(ansilove_s);
  state.counters["glint_ms"] = g;
  state.counters["ansilove_ms"] = l;
  state.counters["glint_share"] = l > 0 ? g / l : 0;
  auto [gw, gh] = png_size(ours);
  auto [lw, lh] = png_size(theirs);
  state.counters["glint_w"] = static_cast<double>(gw);
  state.counters["glint_h"] = static_cast<double>(gh);
  state.counters["ansilove_w"] = static_cast<double>(lw);
  state.counters["ansilove_h"] = static_cast<double>(lh);
  std::error_code ec;
  double gk = static_cast<double>(fs::file_size(ours, ec)) / 1024,
         lk = static_cast<double>(fs::file_size(theirs, ec)) / 1024;
  state.counters["glint_kb"] = gk;
  state.counters["ansilove_kb"] = lk;
  state.counters["size_share"] = lk > 0 ? gk / lk : 0;
}
// Argument: the file's size in KB.
BENCHMARK(BM_PngBesideAnsilove)
    ->Arg(6)
    ->Arg(45)
    ->Arg(100)
    ->Arg(150)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// glint --info over a directory of `n` files, as a quoted pattern glint searches itself
// and as the shell's glob would give it (every name an argument): the medians of each, in
// turn, and their ratio. Output goes nowhere; the files have no record, which --info
// reports for each, so each file is opened and read as it is for a real one.
double info_run(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string prog = "glint", info = "--info";
  argv.push_back(prog.data());
  argv.push_back(info.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(GLINT_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_QuotedPatternBesideGlob(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  fs::path dir = bench_dir() / ("many" + std::to_string(n));
  std::vector<std::string> names;
  fs::create_directories(dir / "d");
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d.ans", i);  // DOS names differ from the host's
    names.push_back(std::string("d/") + name);
    if (!fs::exists(dir / names.back())) std::ofstream(dir / names.back()) << "x";
  }
  std::vector<double> quoted, glob;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      quoted.push_back(info_run(dir, {"d/*.ans"}));
      glob.push_back(info_run(dir, names));
    }
  }
  double q = median_ms(quoted), g = median_ms(glob);
  state.counters["quoted_ms"] = q;
  state.counters["glob_ms"] = g;
  state.counters["quoted_share"] = g > 0 ? q / g : 0;
  fs::remove_all(dir);
}
// Argument: the number of files.
BENCHMARK(BM_QuotedPatternBesideGlob)->Arg(8000)->Arg(65000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
