// The terminal presenter's costs: bytes written per changed cell while four corner
// animations run on a full picture (against a full repaint), a one-row scroll against a
// full repaint, and the CPU a program takes while it waits for a key with the animation on.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "bench/pty_read.h"
#include "platform/screen/video_memory.h"
#include "platform/cp437/cp437.h"
#include "platform/terminal/frame_encoder.h"
#include "platform/terminal/terminal_presenter.h"

namespace {

using pc::VideoMemory;

// A full-screen picture in the manner of ANSI art: shaded bands in a few colours.
void draw_picture(VideoMemory& s, int shift = 0) {
  static const uint8_t kShade[] = {' ', 0xB0, 0xB1, 0xB2, 0xDB};
  static const uint8_t kAttr[] = {0x01, 0x09, 0x0B, 0x03, 0x1B, 0x19, 0x05, 0x0D, 0x04, 0x0C};
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < VideoMemory::kColumns; ++c) {
      int pr = r + shift;
      double v = 0.5 + 0.25 * std::sin(c * 0.11 + pr * 0.3) + 0.25 * std::cos(c * 0.05 - pr * 0.17);
      int shade = std::min(4, static_cast<int>(v * 5));
      uint8_t attr = kAttr[(pr / 3 + c / 20) % 10];
      s.put(r, c, kShade[shade], attr);
    }
}

// Frame k (1..13) of a 10 x 11 corner animation. Style 0: a turning propeller of shades
// (about a third of the cells change a frame, in short runs); style 1: the same picture with
// its colours cycling (every cell changes colour, in runs of one colour).
void draw_corner(VideoMemory& s, int row, int col, int k, int style) {
  static const uint8_t kShade[] = {' ', 0xB0, 0xB1, 0xB2, 0xDB};
  static const uint8_t kCycle[] = {0x0E, 0x0C, 0x04, 0x06, 0x0A, 0x02, 0x0B, 0x03, 0x09};
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 11; ++c) {
      double y = r - 4.5, x = (c - 5.0) * 0.6;
      double d = std::sqrt(x * x + y * y);
      double a = std::atan2(y, x);
      double turn = style == 0 ? k * 0.48 : 0;
      double v = (0.5 + 0.5 * std::cos(3 * a - turn)) * std::max(0.0, 1.0 - d / 5.5);
      int shade = std::min(4, static_cast<int>(v * 5));
      int band = v > 0.55 ? 0 : v > 0.3 ? 1 : 2;
      uint8_t attr = style == 0 ? kCycle[band] : kCycle[(band + 3 * k) % 9];
      s.put(row + r, col + c, shade == 0 && style == 1 ? 0xB0 : kShade[shade], attr);
    }
}

// The corners run back and forth through 13 frames, as the application's menu does.
int swing(int step) {
  int n = step % 24;
  return n < 12 ? n + 2 : 24 - n;
}

void animate(VideoMemory& s, int step, int style = 0) {
  const int corners[4][2] = {{2, 2}, {2, 68}, {14, 2}, {14, 68}};
  for (int i = 0; i < 4; ++i) draw_corner(s, corners[i][0], corners[i][1], swing(step + i * 3), style);
}

// The terminal's abilities by benchmark argument: as assumed today, no bce, repeats,
// repeats with the VGA palette set.
pc::TermCaps caps_of(int64_t kind) {
  pc::TermCaps caps;
  caps.bce = kind != 1;
  caps.rep = caps.rep_wide = kind >= 2;
  caps.vga_palette = kind == 3;
  return caps;
}

int changed_cells(const VideoMemory& a, const VideoMemory& b) {
  int n = 0;
  for (int r = 0; r < a.rows(); ++r)
    for (int c = 0; c < VideoMemory::kColumns; ++c)
      n += a.ch(r, c) != b.ch(r, c) || a.attr(r, c) != b.attr(r, c);
  return n;
}

double changed_glyph_bytes(const VideoMemory& a, const VideoMemory& b) {
  double n = 0;
  for (int r = 0; r < a.rows(); ++r)
    for (int c = 0; c < VideoMemory::kColumns; ++c)
      if (a.ch(r, c) != b.ch(r, c) || a.attr(r, c) != b.attr(r, c))
        n += static_cast<double>(pc::cp437_glyph(b.ch(r, c)).size());
  return n;
}

void BM_AnimationBytesPerChangedCell(benchmark::State& state) {
  double bytes = 0, cells = 0, frames = 0, glyph_bytes = 0;
  for (auto _ : state) {
    VideoMemory s;
    s.cursor_visible = false;
    pc::FrameEncoder enc(caps_of(state.range(1)));
    enc.set_terminal_size(25, 80);
    draw_picture(s);
    const int style = static_cast<int>(state.range(0));
    animate(s, 0, style);
    std::string out;
    enc.encode(s, true, out);
    for (int step = 1; step <= 182; ++step) {  // 10 s at 18.2 Hz
      VideoMemory before = s;
      animate(s, step, style);
      cells += changed_cells(before, s);
      glyph_bytes += changed_glyph_bytes(before, s);
      out.clear();
      enc.encode(s, true, out);
      bytes += static_cast<double>(out.size());
      ++frames;
    }
  }
  state.counters["bytes_per_changed_cell"] = bytes / cells;
  // What moves and colour changes add to the glyphs' own UTF-8 bytes.
  state.counters["overhead_per_changed_cell"] = (bytes - glyph_bytes) / cells;
  state.counters["changed_cells_per_frame"] = cells / frames;
  state.counters["bytes_per_frame"] = bytes / frames;
}
BENCHMARK(BM_AnimationBytesPerChangedCell)
    ->ArgNames({"style", "caps"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// The encoder's own CPU for one frame of the corner animation: the frames are drawn
// beforehand, only encoding is timed.
void BM_EncodeAnimationFrame(benchmark::State& state) {
  VideoMemory s;
  s.cursor_visible = false;
  draw_picture(s);
  std::vector<VideoMemory> frames;
  for (int step = 0; step < 24; ++step) {
    animate(s, step);
    frames.push_back(s);
  }
  pc::FrameEncoder enc(pc::TermCaps{});
  enc.set_terminal_size(25, 80);
  std::string out;
  enc.encode(frames[0], true, out);
  size_t k = 1;
  for (auto _ : state) {
    out.clear();
    enc.encode(frames[k], true, out);
    benchmark::DoNotOptimize(out.data());
    k = (k + 1) % frames.size();
  }
}
BENCHMARK(BM_EncodeAnimationFrame)->Unit(benchmark::kMicrosecond);

void BM_FullRepaintBytesPerCell(benchmark::State& state) {
  double bytes = 0, n = 0;
  VideoMemory s;
  s.cursor_visible = false;
  draw_picture(s);
  animate(s, 0);
  pc::FrameEncoder enc(caps_of(state.range(0)));
  enc.set_terminal_size(25, 80);
  for (auto _ : state) {
    enc.invalidate();
    std::string out;
    enc.encode(s, true, out);
    bytes += static_cast<double>(out.size());
    ++n;
  }
  state.counters["bytes_per_cell"] = bytes / n / 2000;
  state.counters["bytes"] = bytes / n;
}
BENCHMARK(BM_FullRepaintBytesPerCell)->ArgName("caps")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// An 80 x 24 window (rows 1-24; the last row stays) moves up by one row; a new row comes in.
void BM_OneRowScrollAgainstRepaint(benchmark::State& state) {
  double scroll = 0, full = 0, n = 0;
  for (auto _ : state) {
    VideoMemory s;
    s.cursor_visible = false;
    pc::FrameEncoder enc(pc::TermCaps{});
    enc.set_terminal_size(25, 80);
    draw_picture(s, 0);
    for (int c = 0; c < 80; ++c) s.put(24, c, ' ', 0x70);
    std::string out;
    enc.encode(s, true, out);
    VideoMemory next = s;
    draw_picture(next, 1);
    for (int c = 0; c < 80; ++c) next.put(24, c, ' ', 0x70);
    s = next;
    out.clear();
    enc.encode(s, true, out);
    scroll += static_cast<double>(out.size());
    enc.invalidate();
    out.clear();
    enc.encode(s, true, out);
    full += static_cast<double>(out.size());
    ++n;
  }
  state.counters["scroll_bytes"] = scroll / n;
  state.counters["repaint_bytes"] = full / n;
  state.counters["scroll_to_repaint"] = scroll / full;
}
BENCHMARK(BM_OneRowScrollAgainstRepaint)->Unit(benchmark::kMicrosecond);

// A program waiting for a key with the corner animation running, on a pseudo-terminal, for
// 10 s of real time: its own CPU time (user + system) against the wall time.
void BM_WaitingForAKeyCpu(benchmark::State& state) {
  const double seconds = 10;
  for (auto _ : state) {
    int master = -1, slave = -1;
    if (!bench_pty::open_80x25(master, slave)) {
      state.SkipWithError("openpty failed");
      return;
    }
    std::string path = ttyname(slave);
    pid_t pid = fork();
    if (pid == 0) {
      close(master);
      setenv("COLORTERM", "truecolor", 1);
      pc::SystemClock clock;
      pc::TerminalPresenter tty(path);
      pc::Machine m(clock, tty);
      m.screen.cursor_visible = false;
      draw_picture(m.screen);
      int64_t end = clock.monotonic_us() + static_cast<int64_t>(seconds * 1e6);
      int step = 0;
      // The application's key loop: an animation tick (draw, wait for the next tick), a key poll.
      while (clock.monotonic_us() < end) {
        animate(m.screen, step++);
        m.wait_tick();
        m.read_key();
      }
      tty.restore();
      _exit(0);
    }
    close(slave);
    double drained = 0;
    int status = 0;
    rusage ru{};
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) drained += static_cast<double>(n);
      }
      if (wait4(pid, &status, WNOHANG, &ru) == pid) break;
    }
    close(master);
    double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / seconds;
    state.counters["bytes_per_second"] = drained / seconds;
  }
}
BENCHMARK(BM_WaitingForAKeyCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
