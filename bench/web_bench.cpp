// The browser's figures, each against its goal: page load to first frame in headless
// Chromium (300 ms), 200 browser-protocol visitors at once (memory and CPU per visitor:
// the serving goals, 8 MB and 0.4 % of a core, plus 1 MB for the cell model), and the bytes
// on the wire over a minute of the menu and of the browse against the terminal stream of the
// same minute (goal: no more). `web_bench [load] [visitors] [bytes]`, all three by default.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/web_visitor.h"
#include "platform/vga_term/key_translate.h"
#include "platform/vga_term/term_model.h"
#include "tests/e2e/web/cdp_browser.h"
#include "tests/e2e/web/serve_process.h"
#include "qwin/pty_child.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using web_bench::Visitor;
using web_bench::Visitors;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// CPU seconds (user + system) and proportional memory (kB) of a process.
double cpu_seconds(pid_t pid) {
  // A process that is already gone has no stat line to read and counts as 0 seconds.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  if (!std::getline(f, s)) return 0;
  // The program's name stands in parentheses and may itself hold spaces or a ')', so the split
  // starts after the last ')'. What follows begins with field 3, which is why the loop counts from
  // 3; fields 14 and 15 are user and system time in clock ticks.
  std::istringstream rest(s.substr(s.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}
// Proportional memory splits each shared page among the processes that map it, so the figures of
// the server and its children can be added without counting a page twice.
long pss_kb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

// The server_ figures are the server process alone, the all_ figures add its children. CPU is a
// running total since each process started, so it means something only as the difference of two
// measurements.
struct Tree {
  double server_cpu = 0, all_cpu = 0;
  long server_kb = 0, all_kb = 0;
};
Tree measure(web_test::ServeProcess& s) {
  Tree t;
  t.server_cpu = t.all_cpu = cpu_seconds(s.pid());
  t.server_kb = t.all_kb = pss_kb(s.pid());
  for (pid_t c : s.children()) {
    t.all_cpu += cpu_seconds(c);
    t.all_kb += pss_kb(c);
  }
  return t;
}

// Loads the page 11 times in one browser. The first load is reported by itself, because the later
// ones find the browser and the server warmed up.
void page_load() {
  web_test::ServeProcess server("screentest");
  cdp::Browser browser(CHROMIUM_EXECUTABLE);
  if (!server.port() || !browser.ok()) {
    std::printf("page load: no server or no Chromium\n");
    return;
  }
  std::vector<double> ms;
  for (int i = 0; i < 11; ++i) {
    cdp::Tab tab = browser.open(server.url());
    // The page notes the time of its first drawn frame, from the start of its navigation.
    double first = -1;
    // The page takes the time itself, so the 5 ms between polls delays only the reading and adds
    // nothing to the figure. -1 stands for no frame yet.
    for (auto end = Clock::now() + std::chrono::seconds(20); first < 0 && Clock::now() < end;) {
      cdp::Json v =
          browser.evaluate(tab, "window.qpackFirstFrame === undefined ? -1 : window.qpackFirstFrame");
      if (v.is_number()) first = v.get<double>();
      if (first < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ms.push_back(first);
    browser.close(tab);
  }
  // Ten loads remain after the first, so warm[10 / 2] is the sixth smallest, the upper of the two
  // middle values.
  std::vector<double> warm(ms.begin() + 1, ms.end());
  std::sort(warm.begin(), warm.end());
  std::printf(
      "page load to first frame (headless Chromium, loopback): first %.0f ms, then median %.0f ms, "
      "worst %.0f ms (goal <= 300 ms)\n",
      ms[0], warm[warm.size() / 2], warm.back());
}

// Waits (serving) until every visitor shows the text; false after the deadline.
bool wait_all(Visitors& vs, std::vector<Visitor*> group, const std::string& text, int seconds) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (std::all_of(group.begin(), group.end(), [&](Visitor* v) { return v->shows(text); })) return true;
    vs.service(20);
  }
  return false;
}

void many_visitors(int count) {
  web_test::ServeProcess server("viewshell",
                                {"--max-visitors", std::to_string(count + 10), "--max-per-address",
                                 std::to_string(count + 10), "--connections-per-minute", "100000"});
  if (!server.port()) {
    std::printf("visitors: the server did not start\n%s", server.log().c_str());
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Taken with no visitor connected, so that the memory figures below show only what the visitors
  // add.
  Tree before = measure(server);
  Visitors vs(server.port());
  std::vector<Visitor*> group;
  auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    group.push_back(&vs.add());
    // Serves 50 ms after every 20th visitor, so that connections get under way while the rest are
    // still being added.
    if (i % 20 == 19) vs.service(50);
  }
  bool up = wait_all(vs, group, "CHOOSE YOUR OUTPUT DEVICE", 120);
  std::printf("%d visitors connected and shown the device menu in %.1f s%s\n", count, seconds_since(t0),
              up ? "" : " (not all)");
  // key() only queues the press; the serving inside the next wait_all sends it.
  for (Visitor* v : group) v->key("5", "Digit5");
  wait_all(vs, group, "PRESS A KEY TO CONTINUE", 120);
  for (Visitor* v : group) v->key(" ", "Space");
  bool browsing = wait_all(vs, group, "QUIT", 120);
  std::printf("in the browse after %.1f s%s\n", seconds_since(t0), browsing ? "" : " (not all)");
  // Lets the work of opening the browse die down before the CPU window begins.
  vs.service(2000);
  // A key every 2 s from each visitor, spread over the 2 s.
  Tree a = measure(server);
  auto start = Clock::now();
  const int window_s = 20;
  for (int tick = 0; seconds_since(start) < window_s; ++tick) {
    // A tick lasts about 100 ms and serves every 20th visitor: tick 0 presses for visitors 0, 20,
    // 40 and so on, tick 1 for 1, 21, 41. After 20 ticks each has had one key, and the next round
    // turns the direction, so the selection moves back and forth.
    for (size_t i = tick % 20; i < group.size(); i += 20)
      group[i]->key((tick / 20) % 2 ? "ArrowUp" : "ArrowDown");
    vs.service(100);
  }
  double span = seconds_since(start);
  Tree b = measure(server);
  // open stays set after a connection ends, so closed has to be tested too.
  int open = static_cast<int>(
      std::count_if(group.begin(), group.end(), [](Visitor* v) { return v->open && !v->closed; }));
  // Memory is compared with the server before any visitor, CPU with the start of the key window.
  // For example, 16 CPU seconds over a span of 20 s with 200 visitors give 100 * 16 / 20 / 200 =
  // 0.4 %.
  std::printf(
      "%d visitors open; per visitor: memory %.2f MB in all (server's share %.2f MB); "
      "CPU %.3f %% of a core in all (server's own %.3f %%) over %.0f s with a key every 2 s\n",
      open, (b.all_kb - before.all_kb) / 1024.0 / count, (b.server_kb - before.server_kb) / 1024.0 / count,
      100 * (b.all_cpu - a.all_cpu) / span / count, 100 * (b.server_cpu - a.server_cpu) / span / count, span);
  std::printf(
      "  goals: memory <= 9 MB (8 MB + 1 MB for the cell model), CPU <= 0.4 %% in all, server <= 0.05 %%\n");
}

// The same program on a terminal of its own, as an SSH visitor's terminal gets it.
struct Terminal {
  fs::path dir;
  std::unique_ptr<qwin::PtyChild> child;
  qwin::TermModel model{25, 80};
  uint64_t bytes = 0;

  explicit Terminal(const std::string& program) {
    // The name is the same for every Terminal of this process and the copy does not overwrite, so
    // one must be destroyed before the next is made.
    dir = fs::temp_directory_path() / ("qpack-web-bench-" + std::to_string(getpid()));
    fs::copy(QPACK_PACK_DIR, dir, fs::copy_options::recursive);
    child = std::make_unique<qwin::PtyChild>(
        std::vector<std::string>{(dir / program).string()}, dir.string(), 25, 80,
        std::vector<std::string>{"TERM=xterm-256color", "LANG=C.UTF-8", "COLORTERM"});
  }
  ~Terminal() {
    // The program is killed and reaped before its directory is removed, so it cannot write there
    // meanwhile. The error_code form keeps a failed removal from throwing out of the destructor.
    child->signal(SIGKILL);
    int status;
    child->reap(status, true);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Reads until nothing more is there, which relies on the master not blocking. The model's
  // replies go back to the program as a terminal's answers would, and are not counted in bytes.
  void pump() {
    char buf[65536];
    for (ssize_t n; (n = read(child->master(), buf, sizeof buf)) > 0;) {
      bytes += static_cast<uint64_t>(n);
      model.feed(std::string_view(buf, static_cast<size_t>(n)));
    }
    std::string replies = model.take_replies();
    if (!replies.empty()) [[maybe_unused]]
      ssize_t w = write(child->master(), replies.data(), replies.size());
  }
  bool shows(const std::string& text) {
    for (int r = 0; r < model.rows(); ++r) {
      std::string row;
      // Keeps the low byte of each glyph, enough to find ASCII text. A text that wraps onto the
      // next row is not found.
      for (int c = 0; c < model.cols(); ++c) row += static_cast<char>(model.cell(r, c).glyph & 0xFF);
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void key(SDL_Keycode k, const std::string& typed) {
    std::string b = typed.empty() ? qwin::key_bytes(k, 0) : typed;
    [[maybe_unused]] ssize_t w = write(child->master(), b.data(), b.size());
  }
};

// Runs the program twice side by side, behind the server and on a terminal, and gives both the
// same keys at the same moments, so that the two byte counts cover the same minute.
void bytes_per_minute(const std::string& what, const std::string& program, bool keys) {
  web_test::ServeProcess server(program);
  if (!server.port()) return;
  Visitors vs(server.port());
  Visitor& web = vs.add();
  Terminal term(program);
  // Serves both sides in every pass, even when one already shows the text, and succeeds only when
  // both show it in the same pass.
  auto both_show = [&](const std::string& text) {
    for (auto end = Clock::now() + std::chrono::seconds(90); Clock::now() < end;) {
      vs.service(10);
      term.pump();
      if (web.shows(text) && term.shows(text)) return true;
    }
    std::printf("%s: did not reach \"%s\"\n", what.c_str(), text.c_str());
    return false;
  };
  // One key press in both forms: web_key for the page's protocol, and for the terminal either the
  // typed text or, if that is empty, the bytes made from k.
  struct Step {
    const char* wait;
    const char* web_key;
    SDL_Keycode k;
    const char* typed;
  };
  std::vector<Step> steps = {{"CHOOSE YOUR OUTPUT DEVICE", "5", 0, "5"}};
  if (program == "groupapp")
    steps.push_back({"[Slam any KEY to continue]", "x", 0, "x"});
  else
    steps.push_back({"PRESS A KEY TO CONTINUE", " ", 0, " "});
  for (const Step& s : steps) {
    if (!both_show(s.wait)) return;
    web.key(s.web_key);
    term.key(s.k, s.typed);
  }
  if (!both_show(program == "groupapp" ? "Apply as a VGA/ANSI artist" : "QUIT")) return;
  // 100 rounds of 10 ms, about a second.
  for (int i = 0; i < 100; ++i) {  // what the last key started settles
    vs.service(10);
    term.pump();
  }
  // Start values, subtracted at the end so that the start-up screens stay out of the minute.
  const uint64_t web0 = web.wire, term0 = term.bytes, msgs0 = web.messages;
  auto start = Clock::now();
  double next_key = 2;
  int n = 0;
  while (seconds_since(start) < 60) {
    vs.service(10);
    term.pump();
    if (keys && seconds_since(start) >= next_key) {
      // Counts on from the planned time, not from now, so small delays do not add up.
      next_key += 2;
      // Four presses down, then four up: n 0 to 3 go down, 4 to 7 up.
      bool down = (n++ / 4) % 2 == 0;
      web.key(down ? "ArrowDown" : "ArrowUp");
      term.key(down ? SDLK_DOWN : SDLK_UP, "");
    }
  }
  // The max with 1 keeps the division defined if the terminal stream stayed silent.
  std::printf(
      "%s, one minute: %llu bytes on the wire in %llu messages (WebSocket frames included) against "
      "%llu bytes of the terminal stream (%.0f %%; goal <= 100 %%)\n",
      what.c_str(), static_cast<unsigned long long>(web.wire - web0),
      static_cast<unsigned long long>(web.messages - msgs0),
      static_cast<unsigned long long>(term.bytes - term0),
      100.0 * static_cast<double>(web.wire - web0) /
          static_cast<double>(std::max<uint64_t>(1, term.bytes - term0)));
}

}  // namespace

// An exception in one part ends the run with status 1, and the parts after it are not run.
int main(int argc, char** argv) try {
  std::vector<std::string> parts(argv + 1, argv + argc);
  // With no arguments every part is wanted; a word that names no part selects nothing.
  auto wanted = [&](const char* p) {
    return parts.empty() || std::find(parts.begin(), parts.end(), p) != parts.end();
  };
  if (wanted("load")) page_load();
  if (wanted("visitors")) many_visitors(200);
  if (wanted("bytes")) {
    bytes_per_minute("menu of groupapp", "groupapp", false);
    bytes_per_minute("browse of viewshell, a key every 2 s", "viewshell", true);
  }
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "web_bench: %s\n", e.what());
  return 1;
}
