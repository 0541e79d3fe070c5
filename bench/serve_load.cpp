// Load on qpack-serve: many visitors at once on loopback (telnet, a client of our own), each
// through the device menu into the browse, a key every 2 s. Prints memory and CPU per
// visitor, connect to first frame (telnet under the ramp, SSH one at a time), key to screen
// change under the load, and refusals past the limit. Bounded in count and time: at most
// --visitors (default 500) and about two minutes; everything it starts ends with it.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string read_file(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Nearest rank over positions 0 to n-1: for 5 values and p 0.9, 3.6 rounds to 4, the largest. No
// samples give -1, which is then printed as the figure. The vector is a copy, so the caller's
// order is kept.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::llround(p * static_cast<double>(v.size() - 1)));
  return v[std::min(i, v.size() - 1)];
}

// Every process below pid (pid included).
std::vector<int> tree(int root) {
  // One pass over /proc collects the children of each parent, and the walk from root then needs no
  // further reads.
  std::map<int, std::vector<int>> kids;
  DIR* d = opendir("/proc");
  while (dirent* e = readdir(d)) {
    int pid = atoi(e->d_name);
    // Names that are not numbers become 0 in atoi and are skipped.
    if (pid <= 0) continue;
    std::string st = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name sits in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last one.
    size_t rp = st.rfind(')');
    if (rp == std::string::npos) continue;
    int ppid = 0;
    char state;
    if (sscanf(st.c_str() + rp + 2, "%c %d", &state, &ppid) == 2) kids[ppid].push_back(pid);
  }
  closedir(d);
  std::vector<int> out = {root};
  // The list grows while it is walked, which gives children, then grandchildren. It is indexed
  // because push_back may move the storage and would invalidate iterators.
  for (size_t i = 0; i < out.size(); ++i)
    for (int k : kids[out[i]]) out.push_back(k);
  return out;
}

// User plus system time of this one process in clock ticks, or 0 if its stat file cannot be read.
long cpu_ticks(int pid) {
  std::string st = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t rp = st.rfind(')');
  if (rp == std::string::npos) return 0;
  std::istringstream in(st.substr(rp + 2));
  std::string f;
  long utime = 0, stime = 0;
  // Fields are numbered from 1 as in the proc manual; the text left after the name begins with
  // field 3, the state.
  for (int i = 3; i <= 15 && in >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return utime + stime;
}

// PSS divides a shared page among the processes that map it, so the figures can be added over a
// process tree without counting that page in full each time. The newline in the pattern keeps
// SwapPss from matching. An unreadable file counts as 0.
long pss_kb(int pid) {
  std::string s = read_file("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::smatch m;
  return std::regex_search(s, m, std::regex("\\nPss:\\s+(\\d+)")) ? std::stol(m[1]) : 0;
}

// One telnet client as a small state machine driven by the loop in main. Its stage moves forward
// when a known text turns up in seen, which is emptied at each move so that text from an earlier
// screen cannot trigger the next one.
struct Visitor {
  int fd = -1;
  int stage = 0;  // 0 connecting, 1 menu seen, 2 title seen, 3 browsing
  std::string seen;
  // sent_at has two meanings: while waiting it is when the key was sent, otherwise when the next
  // key is due.
  Clock::time_point connect_at{}, sent_at{};
  bool waiting = false;
  bool down = true;
  double first_frame_ms = -1;  // the program's first frame: its first clear of the screen
  double menu_ms = -1;         // the device menu whole, after its opening animation
};

// A connection under way from a loopback address of its own, or -1 (said on stderr).
int connect_from(int port, uint32_t from) {
  // Non-blocking, so a slow handshake does not hold up the other visitors; EINPROGRESS below
  // therefore counts as success.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::perror("serve_load: socket"), -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The same structure serves twice: first as the source address, with port 0 so that the kernel
  // picks one, then as the server's address.
  a.sin_addr.s_addr = htonl(from);
  // The server counts visitors by address, so one that cannot be had is no visitor.
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(0x7F000001);
  ok = ok && (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS);
  if (!ok) {
    std::perror("serve_load: connect");
    close(fd);
    return -1;
  }
  int one = 1;
  // Without this a small key press could be held back to be joined with later data, which would
  // show up in the key times.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. The result is dropped;
// a lost connection is noticed by the read in main.
void send_all(int fd, const std::string& s) { (void)::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

// The lengths are given because the text contains zero bytes, at which a plain C string would end.
// They must change with the literals.
const std::string kHello = std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\xff\xfb\x18", 15) +
                           std::string("\xff\xfa\x18\x00XTERM\xff\xf0\xff\xfa\x18\x00XTERM\xff\xf0", 22);

// Time from before the session is created to the first screen clear, so key exchange, login and
// program start are all in it. A failure at any step gives -1.
double ssh_first_frame(int port) {
  auto t0 = Clock::now();
  ssh_session s = ssh_new();
  int verbosity = SSH_LOG_NOLOG;
  ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_options_set(s, SSH_OPTIONS_HOST, "127.0.0.1");
  ssh_options_set(s, SSH_OPTIONS_PORT, &port);
  ssh_options_set(s, SSH_OPTIONS_USER, "bench");
  int nodelay = 1;  // as interactive clients do
  ssh_options_set(s, SSH_OPTIONS_NODELAY, &nodelay);
  double result = -1;
  if (ssh_connect(s) == SSH_OK) {
    // The server refuses the first "none" so that keys can be offered; the second is taken.
    if (ssh_userauth_none(s, nullptr) == SSH_AUTH_SUCCESS ||
        ssh_userauth_none(s, nullptr) == SSH_AUTH_SUCCESS) {
      ssh_channel ch = ssh_channel_new(s);
      if (ch && ssh_channel_open_session(ch) == SSH_OK &&
          ssh_channel_request_pty_size(ch, "xterm", 80, 25) == SSH_OK &&
          ssh_channel_request_shell(ch) == SSH_OK) {
        std::string got;
        char buf[8192];
        // The limit counts from t0, so a slow login uses part of it. It is tested between reads
        // that may each wait a second, so the loop can run slightly over.
        while (Clock::now() - t0 < 10s) {
          int n = ssh_channel_read_timeout(ch, buf, sizeof buf, 0, 1000);
          if (n < 0) break;
          got.append(buf, static_cast<size_t>(n));
          // The search covers all output so far, so a query split between two reads is still
          // found. Blanking it with three spaces keeps it from being answered again on the next
          // read.
          if (got.find("\x1b[c") != std::string::npos) {
            ssh_channel_write(ch, "\x1b[?62;22c", 10);
            got.replace(got.find("\x1b[c"), 3, "   ");
          }
          // The same marker as for the telnet visitors' first frame, so the two figures mean the
          // same thing.
          if (got.find("\x1b[2J") != std::string::npos) {
            result = ms(Clock::now() - t0);
            break;
          }
        }
        ssh_channel_close(ch);
      }
      if (ch) ssh_channel_free(ch);
    }
    ssh_disconnect(s);
  }
  ssh_free(s);
  return result;
}

// Global because a signal handler takes no argument of ours. The test for a positive value
// matters: kill with -1 would signal every process this user may signal.
pid_t g_server = -1;
void on_alarm(int) {
  if (g_server > 0) kill(g_server, SIGKILL);
  // _exit may be called from a signal handler; exit may not, as it runs cleanup and flushes
  // streams.
  _exit(2);
}

// The program asks the terminal what it can do and waits for the device attributes; a
// terminal answers, and so does this client.
void answer_queries(int fd, std::string& seen) {
  // Must run before the stage checks in main, since those empty seen and a query still in it would
  // go unanswered.
  if (seen.find("\x1b[c") != std::string::npos) {
    send_all(fd, "\x1b[?62;22c");
    seen.replace(seen.find("\x1b[c"), 3, "   ");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int visitors = 500, window_s = 20, ssh_samples = 20;
  // Options come in pairs. Unknown pairs are skipped, a last option without a value is ignored,
  // and a value that is not a number reads as 0 and is clamped to the lower bound.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--visitors")
      visitors = std::clamp(atoi(argv[i + 1]), 1, 500);
    else if (a == "--seconds")
      window_s = std::clamp(atoi(argv[i + 1]), 2, 60);
    else if (a == "--ssh-samples")
      ssh_samples = std::clamp(atoi(argv[i + 1]), 1, 100);
  }
  signal(SIGALRM, on_alarm);
  alarm(300);  // whatever happens, the run ends, and the server with it
  // A write to a closed socket then fails with an error instead of ending the run. An ignored
  // signal stays ignored across exec, so the server starts with this setting as well.
  signal(SIGPIPE, SIG_IGN);
  std::string dir = "/tmp/qpack-serve-load-" + std::to_string(getpid());
  fs::create_directories(dir);
  std::string log = dir + "/server.log";
  // Ten places more than the ramp uses; the fillers take them later. The limit per address is set
  // to the same number.
  std::string n = std::to_string(visitors + 10);
  pid_t server = fork();
  if (server == 0) {
    // The log is how the parent learns the ports, so stderr must be redirected before the exec.
    freopen(log.c_str(), "w", stderr);
    execl(QPACK_SERVE_BIN, QPACK_SERVE_BIN, "--pack", QPACK_PACK_DIR, "--state", (dir + "/state").c_str(),
          "--ssh", "0", "--telnet", "0", "--max-visitors", n.c_str(), "--max-per-address", n.c_str(),
          "--connections-per-minute", "100000", static_cast<char*>(nullptr));
    // Reached only if the exec failed; _exit keeps the child from running the parent's cleanup.
    _exit(127);
  }
  g_server = server;
  int telnet = -1, ssh = -1;
  // At most 200 waits of 50 ms, about 10 s. The loop stops once the telnet port is known, so the
  // SSH line must be in the log by that same reading.
  for (int i = 0; i < 200 && telnet < 0; ++i) {
    std::this_thread::sleep_for(50ms);
    std::smatch m;
    std::string l = read_file(log);
    if (std::regex_search(l, m, std::regex("telnet on 127.0.0.1:(\\d+)"))) telnet = std::stoi(m[1]);
    if (std::regex_search(l, m, std::regex("SSH on 127.0.0.1:(\\d+)"))) ssh = std::stoi(m[1]);
  }
  // Each return from main after the server has started goes through here. The wait comes before
  // the log is read and the directory removed, so the server is no longer writing to either.
  auto finish = [&](int rc) {
    kill(server, SIGTERM);
    int st;
    waitpid(server, &st, 0);
    if (getenv("SERVE_LOAD_LOG")) std::fprintf(stderr, "%s", read_file(log).c_str());
    fs::remove_all(dir);
    return rc;
  };
  if (telnet < 0) {
    std::fprintf(stderr, "server did not start:\n%s", read_file(log).c_str());
    return finish(1);
  }

  // SSH first, one visitor at a time, before the load.
  std::vector<double> ssh_ms;
  for (int i = 0; i < ssh_samples; ++i) {
    double t = ssh_first_frame(ssh);
    // Failed attempts are left out of the percentiles; the number of samples printed at the end
    // shows how many there were.
    if (t >= 0) ssh_ms.push_back(t);
  }

  // The ramp: 50 new visitors a second, each from an address of its own.
  std::vector<Visitor> v(static_cast<size_t>(visitors));
  Clock::time_point start = Clock::now();
  size_t started = 0;
  std::vector<double> key_ms;
  bool measuring = false;
  Clock::time_point window_end{};
  long ticks0 = 0, server_ticks0 = 0;
  std::vector<int> procs;
  auto all_browsing = [&] {
    return std::all_of(v.begin(), v.end(), [](const Visitor& x) { return x.stage == 3; });
  };
  while (Clock::now() - start < 150s) {
    Clock::time_point now = Clock::now();
    // Visitor k is due 20 * k ms after the start: number 100 at 2 s, number 499 at 9.98 s. The
    // inner loop catches up when a pass took longer than 20 ms.
    while (started < v.size() && now - start >= std::chrono::milliseconds(20 * started)) {
      Visitor& x = v[started];
      x.fd = connect_from(telnet, 0x7F000002 + static_cast<uint32_t>(started));
      x.connect_at = now;
      send_all(x.fd, kHello);
      ++started;
    }
    // The window opens only when all visitors are in the browse. One that could not connect stays
    // at stage 0, so no keys are sent and no window is measured.
    if (!measuring && started == v.size() && all_browsing()) {
      std::this_thread::sleep_for(2s);  // settle
      // The list is taken once and used again at the end of the window, so both tick sums cover
      // the same processes.
      procs = tree(server);
      ticks0 = 0;
      for (int p : procs) ticks0 += cpu_ticks(p);
      server_ticks0 = cpu_ticks(server);
      measuring = true;
      window_end = Clock::now() + std::chrono::seconds(window_s);
      // First keys are spread over 2 s so that they do not arrive together: with 500 visitors,
      // number 250 is due after 1000 ms.
      for (size_t i = 0; i < v.size(); ++i)
        v[i].sent_at = Clock::now() + std::chrono::milliseconds(2000 * i / v.size());
    }
    if (measuring && Clock::now() >= window_end) break;
    std::vector<pollfd> fds;
    for (auto& x : v)
      if (x.fd >= 0) fds.push_back({x.fd, POLLIN, 0});
    // The short timeout bounds how late a due key or a new arrival can be noticed when no output
    // comes in.
    poll(fds.data(), fds.size(), 5);
    // Taken after the poll, so waiting time is included; all visitors handled in this pass share
    // this one reading.
    now = Clock::now();
    size_t k = 0;
    for (auto& x : v) {
      if (x.fd < 0) continue;
      // fds holds just the open visitors, in the order of v. The index keeps in step because both
      // loops skip the same closed ones, and a connection closed below has already used its entry.
      pollfd& p = fds[k++];
      if (p.revents & POLLIN) {
        char buf[16384];
        ssize_t r = recv(x.fd, buf, sizeof buf, 0);
        if (r <= 0) {
          std::fprintf(stderr, "a visitor was disconnected at stage %d\n", x.stage);
          close(x.fd);
          x.fd = -1;
          continue;
        }
        x.seen.append(buf, static_cast<size_t>(r));
        answer_queries(x.fd, x.seen);
        if (x.first_frame_ms < 0 && x.seen.find("\x1b[2J") != std::string::npos)
          x.first_frame_ms = ms(now - x.connect_at);
        if (x.stage == 0 && x.seen.find("OUTPUT DEVICE") != std::string::npos) {
          x.menu_ms = ms(now - x.connect_at);
          x.stage = 1, x.seen.clear();
          send_all(x.fd, "5");
        } else if (x.stage == 1 && x.seen.find("CONTINUE") != std::string::npos) {
          x.stage = 2, x.seen.clear();
          send_all(x.fd, "x");
        } else if (x.stage == 2 && x.seen.find("QUIT") != std::string::npos) {
          x.stage = 3, x.seen.clear();
        } else if (x.stage == 3 && x.waiting) {
          // The highlight moved: the entry it moved to is written again.
          if (x.seen.find(x.down ? "Read" : "QUIT") != std::string::npos) {
            // Must come before sent_at is moved on, as it still holds the sending time here.
            key_ms.push_back(ms(now - x.sent_at));
            x.waiting = false;
            x.down = !x.down;
            // Counted from the sending, not from the answer: a key sent at 10.00 s and seen at
            // 10.03 s is followed by one due at 12.00 s. If the answer took over 2 s, the next key
            // goes out in this same pass.
            x.sent_at += 2s;
            x.seen.clear();
          }
        }
        // Keeps memory bounded per visitor. The tail stays because a marker may be split between
        // this read and the next; earlier text has already been searched.
        if (x.seen.size() > 65536) x.seen.erase(0, x.seen.size() - 4096);
      }
      if (measuring && x.stage == 3 && !x.waiting && now >= x.sent_at) {
        // Emptied before the key goes out, so output from before it cannot be taken for its
        // effect.
        x.seen.clear();
        send_all(x.fd, x.down ? "\x1b[B" : "\x1b[A");
        x.sent_at = now;
        x.waiting = true;
      }
    }
  }
  if (!measuring) {
    int browsing =
        static_cast<int>(std::count_if(v.begin(), v.end(), [](const Visitor& x) { return x.stage == 3; }));
    std::fprintf(stderr, "only %d of %d visitors reached the browse in time\n", browsing, visitors);
  }
  double window = std::chrono::duration<double>(std::chrono::seconds(window_s)).count();
  long ticks1 = 0;
  for (int p : procs) ticks1 += cpu_ticks(p);
  long server_ticks1 = cpu_ticks(server);
  double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
  // Listed afresh for memory, which is a reading of the present moment, unlike CPU, which needs
  // the same processes at both ends.
  std::vector<int> now_procs = tree(server);
  long pss = 0;
  for (int p : now_procs) pss += pss_kb(p);
  long server_pss = pss_kb(server);
  std::vector<double> first, menu;
  for (auto& x : v) {
    if (x.first_frame_ms >= 0) first.push_back(x.first_frame_ms);
    if (x.menu_ms >= 0) menu.push_back(x.menu_ms);
  }

  // Past the limit: the last places are taken by visitors that only connect, so each further
  // attempt is refused.
  std::vector<int> fillers;
  for (int i = 0; i < 10 && measuring; ++i) {
    fillers.push_back(connect_from(telnet, 0x7F100001 + static_cast<uint32_t>(i)));
    send_all(fillers.back(), kHello);
  }
  // Gives the server time to take in the fillers before the refusals are timed.
  std::this_thread::sleep_for(1s);
  std::vector<double> refuse_ms;
  // Read before and after the 1000 attempts, so the difference shows whether refusals leave memory
  // behind in the server.
  long server_rss0 = pss_kb(server);
  for (int i = 0; i < 1000 && measuring; ++i) {
    auto t0 = Clock::now();
    int fd = connect_from(telnet, 0x7F000001);
    if (fd < 0) break;  // no figure rather than a wrong one
    pollfd p{fd, POLLIN, 0};
    char buf[512];
    // Reads until the server closes the connection, or until a second passes in silence. The time
    // therefore covers connecting, any message and the close.
    while (poll(&p, 1, 1000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {}
    refuse_ms.push_back(ms(Clock::now() - t0));
    close(fd);
  }
  long server_rss1 = pss_kb(server);
  for (int fd : fillers) close(fd);

  int n_visitors =
      static_cast<int>(std::count_if(v.begin(), v.end(), [](const Visitor& x) { return x.stage == 3; }));
  std::printf("visitors browsing                 %d of %d\n", n_visitors, visitors);
  std::printf("processes (server and sandboxes)  %zu\n", now_procs.size());
  std::printf("memory per visitor (PSS, all)     %.2f MB\n", pss / 1024.0 / std::max(n_visitors, 1));
  std::printf("server's own PSS                  %.2f MB (%.1f KB a visitor)\n", server_pss / 1024.0,
              static_cast<double>(server_pss) / std::max(n_visitors, 1));
  // Ticks over ticks per second gives CPU seconds: 400 ticks at 100 a second over a 20 s window
  // for 200 visitors is 0.1 % of a core each. The divisor is at least 1, so a run with nobody
  // browsing still prints.
  std::printf("CPU per visitor, all processes    %.3f %% of a core\n",
              100.0 * (ticks1 - ticks0) / hz / window / std::max(n_visitors, 1));
  std::printf("CPU per visitor, server's own     %.4f %% of a core\n",
              100.0 * (server_ticks1 - server_ticks0) / hz / window / std::max(n_visitors, 1));
  std::printf("telnet connect to first frame     median %.1f ms, p90 %.1f ms (under the ramp)\n",
              percentile(first, 0.5), percentile(first, 0.9));
  std::printf("telnet connect to the whole menu   median %.1f ms (after its opening animation)\n",
              percentile(menu, 0.5));
  std::printf("SSH connect to first frame        median %.1f ms, p90 %.1f ms (%zu, one at a time)\n",
              percentile(ssh_ms, 0.5), percentile(ssh_ms, 0.9), ssh_ms.size());
  std::printf("key to screen change              median %.1f ms, p99 %.1f ms (%zu keys)\n",
              percentile(key_ms, 0.5), percentile(key_ms, 0.99), key_ms.size());
  std::printf("refusals past the limit           median %.2f ms, max %.2f ms (1000)\n",
              percentile(refuse_ms, 0.5), percentile(refuse_ms, 1.0));
  std::printf("server PSS across the refusals    %+ld KB\n", server_rss1 - server_rss0);
  for (auto& x : v)
    if (x.fd >= 0) close(x.fd);
  return finish(0);
}
