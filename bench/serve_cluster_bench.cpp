// Several servers behind a balancer against one server alone, and the inbox's engines:
// - 200 telnet visitors, through HAProxy over two qpack-serve instances (PROXY protocol v2)
//   and straight to one instance: connect to first frame (the device menu on the visitor's
//   screen), arriving 20 ms apart and all at once; then, all 200 in the browse, key to screen
//   change (the file number moves) with a key every 2 s from each visitor. Goal: the balanced
//   figures within 10 ms of the direct ones. One visitor alone for the floor.
// - inbox writes per second: SQLite, PostgreSQL, and PostgreSQL through the server's spool
//   (each application first flushed to a file), all flushing to disk.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "serve/inbox_spool.h"
#include "serve/postgres_inbox.h"
#include "serve/sqlite_inbox.h"
#include "testkit/loopback_port.h"
#include "testkit/postgres_server.h"
#include "tests/e2e/serve_cluster_support.h"
#include "tests/e2e/serve_server.h"
#include "tests/e2e/telnet_visitor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kKeyRounds = 5;

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/qpack-cluster-bench-XXXXXX";
    path = mkdtemp(tmpl);
    chmod(tmpl, 0711);  // the visitors' programs run as another user, in the state directories
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Visitor {
  std::unique_ptr<e2e::TelnetVisitor> telnet;
  Clock::time_point connected{}, key_sent{};
  enum class Step { kDevice, kTitle, kBrowse } step = Step::kDevice;
  int keys = 0;
  bool waiting = false;  // for the screen to show the key's effect
  Clock::time_point title_key{};
  uint64_t seen_changes = 0;  // the screen is read again only when it has changed
};

// The visitors arrive `spacing` apart at the balancer's port (or the lone server's): drives
// them until every one has its figures, or the time is up (false then).
bool Visit(std::vector<Visitor>& visitors, int port, Clock::duration spacing,
           std::vector<double>& first_frame, std::vector<double>& key_change) {
  const auto start = Clock::now(), deadline = start + 180s;
  Clock::time_point keys_from{};
  size_t in_browse = 0, arrived = 0;
  for (;;) {
    for (; arrived < visitors.size() && Clock::now() >= start + arrived * spacing; ++arrived) {
      visitors[arrived].connected = Clock::now();
      visitors[arrived].telnet =
          std::make_unique<e2e::TelnetVisitor>(e2e::visitor_address(int(arrived)), port);
    }
    std::vector<pollfd> fds;
    for (size_t i = 0; i < arrived; ++i)
      if (visitors[i].telnet->open()) fds.push_back({visitors[i].telnet->fd(), POLLIN, 0});
    poll(fds.data(), fds.size(), 2);
    const auto now = Clock::now();
    if (now > deadline) return false;
    size_t done = 0;
    for (size_t i = 0; i < arrived; ++i) {
      Visitor& v = visitors[i];
      if (!v.telnet->pump()) return false;
      const bool changed = v.telnet->changes() != v.seen_changes;
      v.seen_changes = v.telnet->changes();
      switch (v.step) {
        case Visitor::Step::kDevice:
          if (changed && v.telnet->shows("CHOOSE YOUR OUTPUT DEVICE")) {
            first_frame.push_back(ms(now - v.connected));
            v.telnet->send_keys("5");
            v.step = Visitor::Step::kTitle;
          }
          break;
        case Visitor::Step::kTitle:
          if (changed && v.telnet->shows("file #")) {
            v.step = Visitor::Step::kBrowse;
            if (++in_browse == visitors.size()) keys_from = now + 500ms;
          } else if (v.telnet->shows("PRESS A KEY") && now - v.title_key > 1s) {
            v.telnet->send_keys("x");
            v.title_key = now;
          }
          break;
        case Visitor::Step::kBrowse: {
          // Down moves the bar to file 1, Up back to file 0.
          const char* shown = v.keys % 2 ? "file #  1" : "file #  0";
          if (v.waiting && changed && v.telnet->shows(shown)) {
            key_change.push_back(ms(now - v.key_sent));
            v.waiting = false;
          }
          // Each visitor a key every 2 s, the visitors spread over those 2 s.
          const auto due = keys_from + v.keys * 2s + i * (2000ms / visitors.size());
          if (!v.waiting && in_browse == visitors.size() && v.keys < kKeyRounds && now >= due) {
            v.telnet->send_keys(v.keys % 2 ? "\x1b[A" : "\x1b[B");
            v.key_sent = now;
            v.waiting = true;
            ++v.keys;
          }
          if (v.keys == kKeyRounds && !v.waiting) ++done;
          break;
        }
      }
    }
    if (done == visitors.size()) return true;
  }
}

void BM_Visitors(benchmark::State& state) {
  const bool balanced = state.range(0) == 1;
  const int count = int(state.range(1));
  for (auto _ : state) {
    TempDir dir;
    std::vector<std::unique_ptr<e2e::ServeProcess>> servers;
    std::unique_ptr<e2e::ChildProcess> haproxy;
    std::vector<std::string> args{"--ssh", "off", "--program", "viewshell"};
    if (balanced) args.insert(args.end(), {"--proxy-protocol", "--trusted-proxy", "127.0.0.1"});
    std::vector<int> ports;
    for (int n = 0; n < (balanced ? 2 : 1); ++n) {
      const fs::path home = dir.path / ("s" + std::to_string(n));
      fs::create_directories(home);
      servers.push_back(std::make_unique<e2e::ServeProcess>(home, args, QPACK_PACK_DIR));
      if (servers.back()->telnet_port <= 0)
        return state.SkipWithError(("a server did not start: " + servers.back()->log()).c_str());
      ports.push_back(servers.back()->telnet_port);
    }
    int front = ports[0];
    if (balanced) {
      front = testkit::free_loopback_port();
      std::ofstream(dir.path / "haproxy.cfg") << e2e::haproxy_config(front, ports);
      haproxy = std::make_unique<e2e::ChildProcess>(
          std::vector<std::string>{"/usr/sbin/haproxy", "-db", "-f", (dir.path / "haproxy.cfg").string()},
          dir.path / "haproxy.log");
      if (!e2e::poll_until([&] { return e2e::accepts(front); }, 30s))
        return state.SkipWithError("no balancer");
      std::this_thread::sleep_for(1s);  // each instance has answered a health check
    }

    std::vector<Visitor> visitors(static_cast<size_t>(count));
    const auto start = Clock::now();
    std::vector<double> first_frame, key_change;
    const bool ok =
        Visit(visitors, front, std::chrono::milliseconds(state.range(2)), first_frame, key_change);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    visitors.clear();
    haproxy.reset();
    servers.clear();
    if (!ok) return state.SkipWithError("visitors did not get through");
    state.counters["first_frame_p50_ms"] = percentile(first_frame, 0.5);
    state.counters["first_frame_p99_ms"] = percentile(first_frame, 0.99);
    state.counters["key_p50_ms"] = percentile(key_change, 0.5);
    state.counters["key_p99_ms"] = percentile(key_change, 0.99);
    state.counters["visitors"] = double(first_frame.size());
  }
}
BENCHMARK(BM_Visitors)
    ->ArgNames({"balanced", "visitors", "spacing_ms"})
    ->Args({0, 200, 20})
    ->Args({1, 200, 20})
    ->Args({0, 200, 0})
    ->Args({1, 200, 0})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

serve::Application Sample(int i) {
  serve::Application a;
  a.received_utc = "2026-12-30T22:00:00Z";
  a.kind = "artist";
  a.file_name = "q-app1.txt";
  a.bytes = std::string(900, 'x') + "\r\n";
  a.protocol = "telnet";
  a.remote_address = "192.0.2.7";
  a.terminal = "xterm-256color";
  a.session_id = "bench-" + std::to_string(i);
  return a;
}

constexpr int kWrites = 1000;

void BM_InboxWrites(benchmark::State& state) {
  const int engine = int(state.range(0));  // 0 SQLite, 1 PostgreSQL, 2 PostgreSQL through the spool
  TempDir dir;
  std::unique_ptr<testkit::PostgresServer> postgres;
  if (engine > 0) postgres = std::make_unique<testkit::PostgresServer>(true);
  int round = 0;
  for (auto _ : state) {
    const int from = round++ * kWrites;
    if (engine == 0) {
      serve::SqliteInbox inbox((dir.path / "inbox.db").string());
      for (int i = 0; i < kWrites; ++i) inbox.store(Sample(from + i));
    } else if (engine == 1) {
      serve::PostgresInbox inbox(postgres->uri());
      for (int i = 0; i < kWrites; ++i) inbox.store(Sample(from + i));
    } else {
      const std::string uri = postgres->uri();
      serve::SpoolingInbox inbox((dir.path / "spool").string(),
                                 [uri] { return std::make_unique<serve::PostgresInbox>(uri); },
                                 [](const std::string&) {});
      for (int i = 0; i < kWrites; ++i) inbox.store(Sample(from + i));
      if (!inbox.spool().flush(60s)) return state.SkipWithError("the spool did not empty");
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWrites);
  state.SetLabel(engine == 0 ? "sqlite" : engine == 1 ? "postgresql" : "postgresql+spool");
}
BENCHMARK(BM_InboxWrites)
    ->ArgName("engine")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
