// Bytes per changed visible cell, measured on the programs' own output: each program runs on
// an 80 x 25 pseudo-terminal, its output is replayed through a terminal emulator, and the
// visible cells that changed are counted piece by piece. Beside ours, ncurses drawing the
// same frames, and our encoder on the same frames for terminals with repeats, the VGA
// palette set, or no bce; each write order alone, with the encoder's CPU per frame; and the
// bytes of a full repaint of the last frame.
// QPACK_BENCH_PACK names another pack directory to measure (another build's programs);
// QPACK_BENCH_FRAMES a directory to save each scenario's frames in (character, attribute
// pairs, 25 x 80 a frame), to study the encoder on them offline.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ncurses_frames.h"
#include "bench/pty_process.h"
#include "bench/screen_replay.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench_replay::Replay;
using bench_replay::Screen;

struct Step {
  const char* shown;  // text to wait for on the screen
  const char* keys;   // then typed
};

struct Scenario {
  const char* program;
  const char* colours;  // QPACK_COLOURS
  std::vector<Step> steps;
};

struct Run {
  bool ok = false;
  double bytes = 0, cells = 0;
  std::vector<Screen> frames;
};

class Program {
 public:
  Program(const fs::path& dir, const Scenario& sc)
      : child_(bench_pty::spawn(dir, sc.program, {},
                                {{"QPACK_COLOURS", sc.colours}, {"COLORTERM", ""}, {"TMUX", ""}})),
        live_(25, 80) {}
  ~Program() {
    if (child_.pid > 0) bench_pty::finish(child_);
  }
  // One piece of output, or "" when nothing came within 100 ms.
  std::string read_some() {
    pollfd p{child_.master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) return {};
    char buf[65536];
    ssize_t n = read(child_.master, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  bool wait_for(const std::string& text, std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      live_.feed(read_some());
      if (live_.screen().text().find(text) != std::string::npos) return true;
    }
    return false;
  }
  void type(const std::string& keys) {
    if (write(child_.master, keys.data(), keys.size()) < 0) return;
  }
  void pass(std::chrono::milliseconds t, Run* run) {
    auto end = Clock::now() + t;
    while (Clock::now() < end) {
      std::string piece = read_some();
      if (piece.empty()) continue;
      Screen before = live_.screen();
      live_.feed(piece);
      if (!run) continue;
      Screen after = live_.screen();
      run->bytes += static_cast<double>(piece.size());
      run->cells += bench_replay::changed_cells(before, after);
      run->frames.push_back(std::move(after));
    }
  }

 private:
  bench_pty::Child child_;
  Replay live_;
};

Run run(const Scenario& sc, std::chrono::seconds window) {
  fs::path dir = fs::temp_directory_path() / ("replay-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::copy(bench_pty::pack_source(QPACK_PACK_DIR), dir, fs::copy_options::recursive);
  Run result;
  {
    Program p(dir, sc);
    bool ok = true;
    for (const Step& s : sc.steps) {
      if (!(ok = p.wait_for(s.shown, std::chrono::seconds(60)))) break;
      p.type(s.keys);
    }
    if (ok) {
      p.pass(std::chrono::milliseconds(2000), nullptr);  // entry effects settle
      p.pass(window, &result);
      result.ok = result.cells > 0;
    }
  }
  fs::remove_all(dir);
  return result;
}

void save_frames(const Run& r, const std::string& name) {
  const char* dir = std::getenv("QPACK_BENCH_FRAMES");
  if (!dir || !*dir) return;
  std::ofstream f(fs::path(dir) / (name + ".frames"), std::ios::binary);
  for (const Screen& s : r.frames)
    for (auto [ch, attr] : s.pc) f.put(static_cast<char>(ch)).put(static_cast<char>(attr));
}

void report(benchmark::State& state, const Scenario& sc, const char* curses_term) {
  for (auto _ : state) {
    Run r = run(sc, std::chrono::seconds(10));
    if (!r.ok) {
      state.SkipWithError("the program did not reach the screen to measure");
      return;
    }
    save_frames(r, std::string(sc.program) + "-" + sc.colours);
    state.counters["bytes_per_changed_cell"] = r.bytes / r.cells;
    state.counters["changed_cells"] = r.cells;
    // The same frames through our encoder for terminals with more abilities than the
    // presenter assumes today.
    pc::TermCaps caps;
    caps.depth = std::string(sc.colours) == "16" ? pc::ColourDepth::k16 : pc::ColourDepth::k24bit;
    auto encoded = [&](const char* name, bool rep, bool vga_palette, bool bce) {
      pc::TermCaps c = caps;
      c.rep = c.rep_wide = rep;
      c.vga_palette = vga_palette;
      c.bce = bce;
      state.counters[name] = bench_replay::encoder_bytes(r.frames, c) / r.cells;
    };
    encoded("encoder_bytes_per_changed_cell", false, false, true);
    // Each write order alone (where it is fit for the change's size; else by colour), and
    // the encoder's own trials of them: bytes per changed cell and CPU per frame.
    const std::pair<const char*, pc::WriteOrder> orders[] = {{"trial", pc::WriteOrder::kTrial},
                                                             {"by_colour", pc::WriteOrder::kByColour},
                                                             {"nearest", pc::WriteOrder::kNearest},
                                                             {"screen", pc::WriteOrder::kScreen},
                                                             {"cheapest", pc::WriteOrder::kCheapest}};
    for (const auto& [name, order] : orders) {
      auto e = bench_replay::encoder_run(r.frames, caps, order);
      state.counters[std::string("order_") + name + "_bytes_per_changed_cell"] = e.bytes / r.cells;
      state.counters[std::string("order_") + name + "_us_per_frame"] = e.us_per_frame;
    }
    encoded("encoder_rep_bytes_per_changed_cell", true, false, true);
    encoded("encoder_rep_vga_palette_bytes_per_changed_cell", true, true, true);
    encoded("encoder_no_bce_bytes_per_changed_cell", false, false, false);
    state.counters["full_repaint_bytes"] = bench_replay::encoder_repaint_bytes(r.frames.back(), caps);
    pc::TermCaps no_bce = caps;
    no_bce.bce = false;
    state.counters["full_repaint_no_bce_bytes"] =
        bench_replay::encoder_repaint_bytes(r.frames.back(), no_bce);
    auto curses = bench_replay::ncurses_bytes(r.frames, curses_term);
    state.counters["ncurses_bytes_per_changed_cell"] = curses.changes / r.cells;
    state.counters["ncurses_full_repaint_bytes"] = curses.repaint;
  }
}

const std::vector<Step> kGroupappMenu = {{"CHOOSE", "5"}, {"Slam", "x"}, {"APPLICATION", ""}};

void BM_GroupappMenu24bit(benchmark::State& state) {
  report(state, {"groupapp", "24bit", kGroupappMenu}, "xterm-direct");
}
void BM_GroupappMenu16(benchmark::State& state) {
  report(state, {"groupapp", "16", kGroupappMenu}, "xterm-16color");
}
void BM_ViewshellShine(benchmark::State& state) {
  report(state,
         {"viewshell",
          "24bit",
          {{"CHOOSE YOUR OUTPUT DEVICE", "5"}, {"PRESS A KEY TO CONTINUE", " "}, {"QUIT ANSI", ""}}},
         "xterm-direct");
}
void BM_ScreentestBlink(benchmark::State& state) {
  report(state, {"screentest", "24bit", {{"Esc twice quits.", ""}}}, "xterm-direct");
}
BENCHMARK(BM_GroupappMenu24bit)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_GroupappMenu16)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ViewshellShine)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ScreentestBlink)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
