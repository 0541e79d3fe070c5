// The window's figures, each against its goal: start to first frame (150 ms), CPU of the
// window while screentest blinks (1 % of a core), key press to the changed pixels (one
// frame at 60 Hz). Runs on an X server of its own.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/child.h"
#include "qwin/x_display.h"

namespace {

int64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

struct Event {
  int64_t at;
  std::string what;
  int a = -1, b = -1;
};

std::vector<Event> read_trace(const std::string& path) {
  std::vector<Event> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    Event e;
    s >> e.at >> e.what >> e.a >> e.b;
    out.push_back(e);
  }
  return out;
}

using testkit::spawn;

int run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = spawn(argv, env);
  int status = -1;
  if (pid > 0) waitpid(pid, &status, 0);
  return status;
}

// Waits (up to 10 s) until the trace holds an event that ok() accepts; its time or -1.
template <class Ok>
int64_t wait_event(const std::string& trace, Ok ok) {
  int64_t end = now_us() + 10000000;
  while (now_us() < end) {
    for (const auto& e : read_trace(trace))
      if (ok(e)) return e.at;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return -1;
}

long cpu_ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);  // the window's own close path: the program is hung up
  int status;
  waitpid(pid, &status, 0);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  if (!*XVFB_EXECUTABLE || !*XDOTOOL_EXECUTABLE) {
    std::fprintf(stderr, "window_bench needs Xvfb and xdotool (apt-get install xvfb xdotool)\n");
    return 1;
  }
  qwin::xtest::VirtualDisplay display(XVFB_EXECUTABLE);
  if (display.name().empty()) {
    std::fprintf(stderr, "window_bench: Xvfb did not start\n");
    return 1;
  }
  const std::string trace = "/tmp/qpack-window-bench-" + std::to_string(getpid()) + ".trace";
  const std::vector<std::string> env = {"DISPLAY=" + display.name(), "QPACK_WINDOW_TRACE=" + trace};
  const std::vector<std::string> window = {WINDOW_PATH, "--scale", "1", "screentest"};

  // Start: to the first frame with the program's screen, and to the frame that completes it.
  std::vector<double> first, full;
  for (int i = 0; i < 7; ++i) {
    std::remove(trace.c_str());
    int64_t t0 = now_us();
    pid_t pid = spawn(window, env);
    int64_t f = wait_event(trace, [](const Event& e) { return e.what == "frame" && e.a > 0; });
    int64_t c = wait_event(trace, [](const Event& e) { return e.what == "frame" && e.b == 24; });
    if (f > 0) first.push_back((f - t0) / 1000.0);
    if (c > 0) full.push_back((c - t0) / 1000.0);
    stop(pid);
  }
  std::printf(
      "start to first frame: median %.1f ms, to the whole first screen %.1f ms (goal 150 ms; %zu runs)\n",
      median(first), median(full), first.size());

  // Idle: screentest's blinking grid changes every 267 ms; nothing else happens.
  std::remove(trace.c_str());
  pid_t pid = spawn(window, env);
  wait_event(trace, [](const Event& e) { return e.what == "frame" && e.b == 24; });
  pid_t child = -1;
  for (const auto& e : read_trace(trace))
    if (e.what == "start") child = e.a;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long w0 = cpu_ticks(pid), c0 = cpu_ticks(child);
  size_t frames0 = read_trace(trace).size();
  const int seconds = 10;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long w1 = cpu_ticks(pid), c1 = cpu_ticks(child);
  size_t frames1 = read_trace(trace).size();
  double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf(
      "idle with the blink running: window %.2f %% of a core, screentest %.2f %%, %.1f frames/s (goal 1 "
      "%%)\n",
      100.0 * (w1 - w0) / hz / seconds, 100.0 * (c1 - c0) / hz / seconds,
      static_cast<double>(frames1 - frames0) / seconds);

  // Keys: from the key event in the window (and from the xdotool call) to the frame that
  // shows screentest's new "Last key" row.
  std::string id;
  {
    FILE* p = popen(
        ("DISPLAY=" + display.name() + " " XDOTOOL_EXECUTABLE " search --name '^screentest'").c_str(), "r");
    char buf[64];
    if (p && fgets(buf, sizeof buf, p)) id = buf;
    if (p) pclose(p);
  }
  while (!id.empty() && (id.back() == '\n')) id.pop_back();
  run({XDOTOOL_EXECUTABLE, "windowfocus", "--sync", id}, env);
  std::vector<double> inside, outside;
  for (int i = 0; i < 30; ++i) {
    size_t before = read_trace(trace).size();
    int64_t t0 = now_us();
    run({XDOTOOL_EXECUTABLE, "key", i % 2 ? "x" : "y"}, env);
    int64_t key_at = -1, frame_at = -1;
    int64_t end = now_us() + 5000000;
    while (frame_at < 0 && now_us() < end) {
      std::vector<Event> ev = read_trace(trace);
      for (size_t k = before; k < ev.size(); ++k) {
        if (ev[k].what == "key" && key_at < 0) key_at = ev[k].at;
        if (key_at >= 0 && ev[k].what == "frame" && ev[k].b >= 20 && ev[k].at >= key_at) {
          frame_at = ev[k].at;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    if (frame_at > 0) {
      inside.push_back((frame_at - key_at) / 1000.0);
      outside.push_back((frame_at - t0) / 1000.0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  double worst = inside.empty() ? 0 : *std::max_element(inside.begin(), inside.end());
  std::printf(
      "key press to changed pixels: median %.1f ms, worst %.1f ms from the key event; median %.1f ms "
      "from the xdotool call (goal 16.7 ms; %zu keys)\n",
      median(inside), worst, median(outside), inside.size());
  stop(pid);
  std::remove(trace.c_str());
  return 0;
}
