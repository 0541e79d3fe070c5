// Key to screen over a slow link: viewshell on a pseudo-terminal whose other end is read at
// 960 bytes a second (a 9600 baud line) into a terminal emulator (libvterm), whose answers
// go back at once. The start runs at full speed; in the list, with its shine running, a Down
// is timed from the key to the file number changing on the emulator's screen.
// - OneDown: single Downs a second apart (median and worst, seconds).
// - FiveDowns: five Downs typed at once, to the fifth one shown (seconds).
// QPACK_BENCH_PACK names another build's pack to compare with.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <vterm.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/pty_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The emulator on the far side of the link.
class SlowTerminal {
 public:
  explicit SlowTerminal(int master) : master_(master), vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(
        vt_,
        [](const char* s, size_t len, void* user) {
          auto* self = static_cast<SlowTerminal*>(user);
          ssize_t w = write(self->master_, s, len);
          (void)w;
        },
        this);
  }
  ~SlowTerminal() { vterm_free(vt_); }
  // 0: as fast as the program writes.
  void set_rate(double bytes_per_s) {
    rate_ = bytes_per_s;
    budget_ = 0;
    last_ = Clock::now();
  }
  // Passes what the link lets through for up to `ms`.
  void pump(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      size_t room = 65536;
      if (rate_ > 0) {
        auto now = Clock::now();
        budget_ = std::min(budget_ + rate_ * std::chrono::duration<double>(now - last_).count(), 64.0);
        last_ = now;
        room = static_cast<size_t>(budget_);
        if (room == 0) {
          poll(nullptr, 0, 2);
          continue;
        }
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5) <= 0) continue;
      char buf[65536];
      ssize_t n = read(master_, buf, room);
      if (n <= 0) return;
      budget_ -= static_cast<double>(n);
      total += static_cast<size_t>(n);
      // libvterm misplaces text when a UTF-8 character is split across its input calls: the
      // emulator is fed whole characters only (the link still passes bytes as they come).
      held_.append(buf, static_cast<size_t>(n));
      size_t whole = held_.size();
      for (size_t back = 1; back <= 3 && back <= held_.size(); ++back) {
        auto b = static_cast<unsigned char>(held_[held_.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len > back) whole = held_.size() - back;
        break;
      }
      vterm_input_write(vt_, held_.data(), whole);
      held_.erase(0, whole);
    }
  }
  std::string text() const {
    std::string s;
    for (int r = 0; r < 25; ++r) {
      for (int c = 0; c < 80; ++c) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        uint32_t ch = cell.chars[0];
        s += ch == 0 ? ' ' : ch < 0x80 ? static_cast<char>(ch) : '?';
      }
      s += '\n';
    }
    return s;
  }
  // The number after "file #" on the screen, -1 where there is none.
  int file_number() const {
    std::string t = text();
    size_t at = t.find("file #");
    if (at == std::string::npos) return -1;
    size_t digit = t.find_first_of("0123456789", at);
    return digit == std::string::npos || digit > at + 12 ? -1 : std::stoi(t.substr(digit));
  }
  bool wait_for(const std::string& what, double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      pump(10);
      if (text().find(what) != std::string::npos) return true;
    }
    return false;
  }
  // Seconds until the file number is `n`; negative after `limit` seconds.
  double seconds_until(int n, double limit) {
    auto t0 = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - t0).count() < limit) {
      pump(5);
      if (file_number() == n) return std::chrono::duration<double>(Clock::now() - t0).count();
    }
    return -1;
  }
  size_t total = 0;  // bytes through the link
  void key(const std::string& bytes) {
    ssize_t w = write(master_, bytes.data(), bytes.size());
    (void)w;
  }

 private:
  int master_;
  VTerm* vt_;
  VTermScreen* screen_;
  double rate_ = 0, budget_ = 0;
  std::string held_;
  Clock::time_point last_ = Clock::now();
};

constexpr double kRate = 960;
const std::string kDown = "\x1b[B";

std::filesystem::path pack_copy() {
  static std::filesystem::path dir = [] {
    auto d =
        bench_pty::copy_of_pack(QPACK_PACK_DIR, "slow-link", {"viewshell", "q-view.q", "glint", "glint.dat"});
    for (int i = 0; i < 40; ++i) std::ofstream(d / ("ART" + std::to_string(i) + ".ANS")) << "x";
    return d;
  }();
  return dir;
}

// viewshell in its list, the link slowed down and settled.
bool into_list(SlowTerminal& term) {
  if (!term.wait_for("CHOOSE YOUR OUTPUT DEVICE", 20)) return false;
  term.key("5");
  if (!term.wait_for("PRESS A KEY", 20)) return false;
  term.key(" ");
  if (!term.wait_for("file #", 20)) return false;
  term.set_rate(std::getenv("SLOW_LINK_RATE") ? std::atof(std::getenv("SLOW_LINK_RATE")) : kRate);
  term.pump(3000);
  return term.file_number() >= 0;
}

// Runs `body` on viewshell in its list behind the slow link; false (the benchmark skipped)
// where it never got there.
template <class Body>
bool in_list(benchmark::State& state, Body body) {
  bench_pty::Child c = bench_pty::spawn(pack_copy(), "viewshell");
  bool there = false;
  {
    SlowTerminal term(c.master);
    there = into_list(term);
    if (there)
      body(term);
    else
      state.SkipWithError("viewshell did not reach its list");
  }
  bench_pty::finish(c);
  return there;
}

void BM_OneDown(benchmark::State& state) {
  std::vector<double> times;
  for (auto _ : state) {
    bool ok = in_list(state, [&](SlowTerminal& term) {
      int n = term.file_number();
      for (int i = 0; i < 5; ++i) {
        term.key(kDown);
        double t = term.seconds_until(++n, 60);
        if (t < 0) {
          state.SkipWithError("a Down never showed");
          return;
        }
        times.push_back(t);
        term.pump(1000);
      }
    });
    if (!ok) return;
  }
  if (times.empty()) return;
  state.counters["median_s"] = bench_pty::median(times);
  state.counters["worst_s"] = *std::max_element(times.begin(), times.end());
}
BENCHMARK(BM_OneDown)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FiveDowns(benchmark::State& state) {
  double seconds = -1;
  for (auto _ : state) {
    bool ok = in_list(state, [&](SlowTerminal& term) {
      int n = term.file_number();
      std::string five;
      for (int i = 0; i < 5; ++i) five += kDown;
      term.key(five);
      seconds = term.seconds_until(n + 5, 120);
    });
    if (!ok) return;
  }
  state.counters["seconds"] = seconds;
}
BENCHMARK(BM_FiveDowns)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
