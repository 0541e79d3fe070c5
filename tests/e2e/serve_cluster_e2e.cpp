// Several servers, one inbox: a PostgreSQL server, two qpack-serve instances behind HAProxy
// (TCP mode, PROXY protocol v2), and visitors over telnet who fill in the request form, each
// from a loopback address of its own. One instance is killed mid-run and the database is
// stopped for ten seconds; every finished application must be in the inbox once, with its
// visitor's own address, and nothing of the forms left unfinished.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "serve/postgres_inbox.h"
#include "testkit/loopback_port.h"
#include "testkit/postgres_server.h"
#include "tests/e2e/serve_cluster_support.h"
#include "tests/e2e/serve_server.h"
#include "tests/e2e/sandbox_here.h"
#include "tests/e2e/telnet_visitor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One visitor's way through the pack to a sent request form.
struct Visit {
  enum class Step { kDevice, kIntro, kForm, kTyped, kHeld, kSent, kFinished, kDropped };
  int number = 0;
  bool hold = false;  // waits in the half-filled form until released
  std::string address, token;
  std::unique_ptr<e2e::TelnetVisitor> telnet;
  Step step = Step::kDevice;
  Clock::time_point last_key{};
  Clock::time_point finished_at{};
};

class ServeCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qpack-cluster-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root = tmpl;
    // The visitors' programs run as another user, inside the instances' state directories.
    chmod(tmpl, 0711);
    postgres = std::make_unique<testkit::PostgresServer>();
  }
  void TearDown() override {
    visits.clear();
    haproxy.reset();
    instances.clear();
    postgres.reset();
    fs::remove_all(root);
  }

  // An instance of the cluster on a port of its own, writing to the shared inbox.
  int start_instance(const std::string& name) {
    fs::create_directories(root / name);
    instances[name] = std::make_unique<e2e::ServeProcess>(
        root / name,
        std::vector<std::string>{"--ssh", "off", "--program", "groupapp", "--inbox", postgres->uri(),
                                 "--proxy-protocol", "--trusted-proxy", "127.0.0.1"},
        QPACK_PACK_DIR);
    EXPECT_GT(instances[name]->telnet_port, 0) << instances[name]->log();
    return instances[name]->telnet_port;
  }

  void start_haproxy(int front, int port_a, int port_b) {
    const fs::path cfg = root / "haproxy.cfg";
    std::ofstream(cfg) << e2e::haproxy_config(front, {port_a, port_b});
    haproxy = std::make_unique<e2e::ChildProcess>(
        std::vector<std::string>{"/usr/sbin/haproxy", "-db", "-f", cfg.string()}, root / "haproxy.log");
    ASSERT_TRUE(e2e::poll_until([&] { return e2e::accepts(front); }, 30s)) << haproxy->output();
  }

  void add_visitor(int front, bool hold = false) {
    auto v = std::make_unique<Visit>();
    v->hold = hold;
    v->number = int(visits.size());
    v->address = e2e::visitor_address(v->number);
    v->token = "V" + std::to_string(v->number) + "x";
    v->telnet = std::make_unique<e2e::TelnetVisitor>(v->address, front);
    visits.push_back(std::move(v));
  }

  // Moves every visitor on as far as its screen allows; returns after `slice`.
  void drive(Clock::duration slice) {
    const auto until = Clock::now() + slice;
    while (Clock::now() < until) {
      std::vector<pollfd> fds;
      for (auto& v : visits)
        if (v->telnet->open()) fds.push_back({v->telnet->fd(), POLLIN, 0});
      poll(fds.data(), fds.size(), 20);
      const auto now = Clock::now();
      for (auto& v : visits) step(*v, now);
    }
  }

  void step(Visit& v, Clock::time_point now) {
    using Step = Visit::Step;
    if (v.step == Step::kFinished || v.step == Step::kDropped) return;
    if (!v.telnet->pump()) {
      v.step = Step::kDropped;
      return;
    }
    switch (v.step) {
      case Step::kDevice:
        if (v.telnet->shows("CHOOSE YOUR OUTPUT DEVICE")) {
          v.telnet->send_keys("5");
          v.step = Step::kIntro;
          v.last_key = now;
        }
        break;
      case Step::kIntro:
        // A key skips the intro; the menu is there when it shows its title.
        if (v.telnet->shows("APPLICATION MENU")) {
          v.telnet->send_keys("\x1b[B");
          v.telnet->send_keys("\x1b[B");
          v.telnet->send_keys("\x1b[B");
          v.telnet->send_keys("\r");
          v.step = Step::kForm;
        } else if (now - v.last_key > 500ms) {
          v.telnet->send_keys("x");
          v.last_key = now;
        }
        break;
      case Step::kForm:
        if (v.telnet->shows("REQUEST A VGA")) {
          v.telnet->send_keys(v.token);
          v.step = Step::kTyped;
        }
        break;
      case Step::kTyped:
        if (v.telnet->shows(v.token)) v.step = Step::kHeld;
        [[fallthrough]];
      case Step::kHeld:
        if (v.step == Step::kHeld && (!v.hold || released)) {
          v.telnet->send_keys(std::string(13, '\r'));
          v.step = Step::kSent;
        }
        break;
      case Step::kSent:
        // The menu comes back once the answer file is written.
        if (v.telnet->shows("APPLICATION MENU") && !v.telnet->shows("REQUEST A VGA")) {
          v.step = Step::kFinished;
          v.finished_at = now;
          v.telnet->hang_up();
        }
        break;
      default: break;
    }
  }

  // Where the visitors are, and the first one's screen, for a failure's message.
  std::string state() const {
    std::string out = "steps:";
    for (const auto& v : visits) out += " " + std::to_string(int(v->step));
    if (!visits.empty()) out += "\n" + visits[0]->telnet->screen();
    for (const auto& [name, p] : instances) out += "\n--- " + name + "\n" + p->log().substr(0, 4000);
    return out;
  }
  size_t count(Visit::Step s) const {
    size_t n = 0;
    for (const auto& v : visits) n += v->step == s;
    return n;
  }
  bool all_done() const {
    return count(Visit::Step::kFinished) + count(Visit::Step::kDropped) == visits.size();
  }
  // The visitors' addresses that instance `name` logged a session for.
  std::set<std::string> addresses_served_by(const std::string& name) const {
    std::set<std::string> out;
    std::istringstream log(instances.at(name)->log());
    for (std::string line; std::getline(log, line);) {
      const size_t at = line.find(" start telnet ");
      if (at == std::string::npos) continue;
      std::istringstream words(line.substr(at + 14));
      std::string address;
      words >> address;
      out.insert(address);
    }
    return out;
  }

  fs::path root;
  std::unique_ptr<testkit::PostgresServer> postgres;
  std::map<std::string, std::unique_ptr<e2e::ServeProcess>> instances;
  std::unique_ptr<e2e::ChildProcess> haproxy;
  std::vector<std::unique_ptr<Visit>> visits;
  bool released = false;
};

TEST_F(ServeCluster, AnInstanceAndTheDatabaseGoAwayAndNoApplicationIsLostOrDoubled) {
  const int port_a = start_instance("a"), port_b = start_instance("b");
  const int front = testkit::free_loopback_port();
  start_haproxy(front, port_a, port_b);

  // 16 visitors go all the way; 14 more stop half way through the form.
  for (int i = 0; i < 30; ++i) {
    add_visitor(front, i >= 16);
    drive(60ms);
  }
  const auto give_up = Clock::now() + 90s;
  while (count(Visit::Step::kFinished) < 16 || count(Visit::Step::kHeld) < 14) {
    ASSERT_LT(Clock::now(), give_up) << "the first visitors did not get through\n" << state();
    drive(50ms);
  }
  const auto on_a = addresses_served_by("a");
  std::set<int> unfinished_on_a;
  for (const auto& v : visits)
    if (v->step == Visit::Step::kHeld && on_a.count(v->address)) unfinished_on_a.insert(v->number);
  ASSERT_FALSE(unfinished_on_a.empty()) << state();
  const size_t finished_before_kill = count(Visit::Step::kFinished);

  // Instance a goes away with half-filled forms on it, and the database for ten seconds,
  // while the visitors on b finish theirs and 20 new visitors come.
  kill(instances["a"]->pid(), SIGKILL);
  ASSERT_TRUE(e2e::poll_until([&] { return !instances["a"]->running(); }));
  postgres->stop();
  const auto stopped_at = Clock::now();
  released = true;
  for (int i = 0; i < 20; ++i) {
    add_visitor(front);
    drive(60ms);
  }
  while (Clock::now() - stopped_at < 10s) drive(50ms);
  const size_t finished_while_away = count(Visit::Step::kFinished);
  postgres->start();
  const auto end = Clock::now() + 90s;
  while (!all_done() && Clock::now() < end) drive(50ms);
  ASSERT_TRUE(all_done()) << "visitors still on their way\n" << state();

  // Who finished, who was cut off.
  std::map<std::string, const Visit*> finished;
  for (const auto& v : visits) {
    if (v->step == Visit::Step::kFinished) finished[v->token] = v.get();
    if (v->step == Visit::Step::kDropped) {
      EXPECT_TRUE(unfinished_on_a.count(v->number)) << v->address;
    }
  }
  for (int n : unfinished_on_a) EXPECT_EQ(visits[size_t(n)]->step, Visit::Step::kDropped) << n;
  EXPECT_GT(finished_while_away, finished_before_kill) << "forms sent while the database was away";
  const auto on_b = addresses_served_by("b");
  for (size_t i = 30; i < visits.size(); ++i) {
    EXPECT_EQ(visits[i]->step, Visit::Step::kFinished) << "a new visitor reaches instance b";
    EXPECT_TRUE(on_b.count(visits[i]->address)) << visits[i]->address;
  }

  // The inbox: each finished form once, from its visitor's address; nothing else.
  serve::PostgresInbox inbox(postgres->uri());
  std::vector<serve::Application> rows;
  EXPECT_TRUE(e2e::poll_until(
      [&] {
        rows = inbox.list();
        return rows.size() >= finished.size();
      },
      30s))
      << rows.size() << " of " << finished.size();
  std::map<std::string, int> seen;
  for (const auto& r : rows) {
    const size_t at = r.bytes.find("Request type [");
    ASSERT_NE(at, std::string::npos) << r.bytes;
    const std::string token = r.bytes.substr(at + 14, r.bytes.find(']', at) - at - 14);
    ++seen[token];
    auto f = finished.find(token);
    ASSERT_NE(f, finished.end()) << token << " was not finished";
    EXPECT_EQ(r.remote_address, f->second->address) << "the visitor's own address, not the balancer's";
    EXPECT_EQ(r.kind, "request");
    EXPECT_EQ(r.protocol, "telnet");
  }
  EXPECT_EQ(rows.size(), finished.size());
  for (const auto& [token, n] : seen) EXPECT_EQ(n, 1) << token;
  const std::string log_b = instances["b"]->log();
  EXPECT_NE(log_b.find("wait in the spool"), std::string::npos) << log_b;
  EXPECT_NE(log_b.find("reachable again"), std::string::npos) << log_b;
  EXPECT_EQ(log_b.find("inbox error"), std::string::npos) << log_b;
  EXPECT_TRUE(fs::is_empty(instances["b"]->state() / "spool"));

  // The group's commands read the shared inbox as they read the SQLite one.
  const std::string inbox_command =
      std::string(QPACK_SERVE_BIN) + " inbox --inbox '" + postgres->uri() + "' ";
  const fs::path exported = root / "exported";
  ASSERT_EQ(std::system((inbox_command + "export " + exported.string() + " >/dev/null").c_str()), 0);
  std::multiset<std::string> files, stored;
  for (const auto& e : fs::directory_iterator(exported)) {
    std::ifstream in(e.path(), std::ios::binary);
    files.insert(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  for (const auto& r : rows) stored.insert(r.bytes);
  EXPECT_EQ(files, stored) << "exported byte for byte";
  ASSERT_EQ(std::system((inbox_command + "delete " + std::to_string(rows[0].id)).c_str()), 0);
  EXPECT_EQ(inbox.list().size(), rows.size() - 1);
}

}  // namespace
