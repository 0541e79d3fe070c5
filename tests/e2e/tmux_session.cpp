/*
 * Runs a program inside a private tmux server and lets a test type to it, read its pane and learn
 * its exit status. The constructor writes a config, then starts a detached session in which a
 * small shell wraps the program. The other methods are separate tmux commands sent over the
 * session's socket through run(), so the pane is polled, not pushed. The wrapper's title message
 * is what running() and wait_exit() go by, and parse_pane() turns a coloured capture into cells.
 */
#include "tests/e2e/tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

// Stands before the status in the pane's title, as in "qpack-exit:3". The wrapper shell writes it,
// and running() and wait_exit() search for it.
constexpr const char* kExitTitle = "qpack-exit:";

#ifndef TMUX_EXECUTABLE
#define TMUX_EXECUTABLE "tmux"
#endif

// Runs argv without a shell; returns stdout, sets *status to the exit status.
std::string run(const std::vector<std::string>& argv, int* status, bool capture = true) {
  int out[2] = {-1, -1};
  if (capture && pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // Closed after the dup2, so that the child holds the pipe only as its stdout.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the spawn.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // tmux refuses to nest when TMUX is set; the tests may themselves run inside tmux.
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMUX=", 5) != 0) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  std::string text;
  if (capture) {
    // The parent's write end must go before the read loop, or read() would never see the end of
    // the file.
    close(out[1]);
    if (rc == 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
  }
  // Thrown only after the pipe and the file actions have been released.
  if (rc != 0) throw std::runtime_error(std::string("cannot start ") + argv[0]);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {}
  // As a shell reports it: exit 3 gives 3, death by signal 9 gives 137.
  if (status) *status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return text;
}

}  // namespace

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& o) {
  if (argv.empty()) throw std::runtime_error("TmuxSession: no program");
  // A directory and socket of its own give this session a separate tmux server, so kill-server in
  // the destructor does not touch others.
  char tmpl[] = "/tmp/qpack-tmux-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  socket_ = dir_ + "/sock";
  {
    // The inner block closes the file, and so flushes it, before tmux reads it. Turning the status
    // line off leaves the program all the rows asked for, and escape-time 0 passes a lone Escape
    // on without delay.
    std::ofstream conf(dir_ + "/tmux.conf");
    conf << "set -g remain-on-exit on\n"
         << "set -g status off\n"
         << "set -g default-terminal \"" << o.term << "\"\n"
         << "set -sg escape-time 0\n"
         << "set -g history-limit 100\n";
  }
  std::vector<std::string> cmd = {TMUX_EXECUTABLE,
                                  "-S",
                                  socket_,
                                  "-f",
                                  dir_ + "/tmux.conf",
                                  "new-session",
                                  "-d",
                                  "-s",
                                  "t",
                                  "-x",
                                  std::to_string(o.cols),
                                  "-y",
                                  std::to_string(o.rows),
                                  "-c",
                                  std::filesystem::absolute(o.dir).string()};
  for (const auto& [k, v] : o.env) {
    cmd.push_back("-e");
    cmd.push_back(std::string(k).append("=").append(v));
  }
  // tmux may drop what a program wrote just before it ended, so the program runs under a
  // small shell that outlives it and reports the exit status in the pane's title: once the
  // title says so, everything written before it is on the pane. Ctrl-C and friends reach the
  // program (the trap handler is reset at exec) but not this shell. A hang-up (the server
  // killed while the program still ran) ends the shell too, once the program has ended: its
  // wait would outlive the test.
  cmd.insert(cmd.end(),
             {"--", "/bin/sh", "-c",
              "hup=; trap : INT QUIT TERM; trap hup=1 HUP; \"$@\"; s=$?; [ -z \"$hup\" ] || exit $s; "
              "printf '\\033]2;" +
                  std::string(kExitTitle) + "%d\\033\\\\' $s; exec sleep 3600",
              "qpack-e2e"});
  // "qpack-e2e" became the shell's $0, so these are exactly "$@": no quoting is needed for spaces
  // or special characters.
  for (const auto& a : argv) cmd.push_back(a);
  int status = 0;
  run(cmd, &status, false);
  if (status != 0) {
    // No destructor runs after a throw from here, so the directory is removed by hand.
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("tmux new-session failed for " + argv[0]);
  }
}

// Nothing may escape a destructor: a failed kill-server is swallowed, and remove_all reports
// through ec instead of throwing.
TmuxSession::~TmuxSession() {
  int status = 0;
  try {
    run({TMUX_EXECUTABLE, "-S", socket_, "kill-server"}, &status, false);
  } catch (...) {}
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Returns stdout alone; the exit status is dropped, so callers must judge by the text.
std::string TmuxSession::tmux(const std::vector<std::string>& args) const {
  std::vector<std::string> cmd = {TMUX_EXECUTABLE, "-S", socket_};
  cmd.insert(cmd.end(), args.begin(), args.end());
  int status = 0;
  return run(cmd, &status);
}

void TmuxSession::send_keys(const std::vector<std::string>& keys) {
  // Without -l tmux looks up key names, so "Enter" or "C-c" is sent as that key.
  for (const auto& k : keys) tmux({"send-keys", "-t", "t", k});
}

// With -l the text is literal: "Enter" is typed as five letters.
void TmuxSession::send_text(const std::string& text) { tmux({"send-keys", "-t", "t", "-l", text}); }

std::string TmuxSession::capture(bool colours) const {
  std::vector<std::string> args = {"capture-pane", "-p", "-t", "t"};
  if (colours) args.push_back("-e");
  std::string s = tmux(args);
  // Takes off just the final newline, so lines() does not add an empty row: "a\nb\n" becomes two
  // lines, while blank rows before it stay.
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::vector<std::vector<PaneCell>> TmuxSession::cells() const {
  // The escape sequences are asked for because parse_pane() takes its colours from them.
  auto rows = parse_pane(capture(true));
  std::string size = tmux({"display-message", "-p", "-t", "t", "#{pane_width} #{pane_height}"});
  int w = 0, h = 0;
  // Captured rows can be shorter than the pane, so they are filled with default cells: 3 cells in
  // an 80 column pane gain 77. Callers can then index by row and column. If the size cannot be
  // read, the rows stay as parsed.
  if (std::sscanf(size.c_str(), "%d %d", &w, &h) == 2) {
    rows.resize(static_cast<size_t>(h));
    for (auto& r : rows)
      if (r.size() < static_cast<size_t>(w)) r.resize(static_cast<size_t>(w));
  }
  return rows;
}

std::vector<std::string> TmuxSession::lines() const {
  std::vector<std::string> out;
  std::string s = capture();
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

bool TmuxSession::wait_until(const std::function<bool(const std::string&)>& pred,
                             std::chrono::milliseconds deadline) const {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // The pane is looked at before the clock, so even a zero deadline gets one try.
    if (pred(capture())) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

bool TmuxSession::wait_for(const std::string& text, std::chrono::milliseconds deadline) const {
  return wait_until([&](const std::string& pane) { return pane.find(text) != std::string::npos; }, deadline);
}

bool TmuxSession::running() const {
  std::string t = tmux({"display-message", "-p", "-t", "t", "#{pane_dead} #{pane_title}"});
  // The wrapper lives on in sleep after the program ends, so a live pane is not enough: the title
  // must also lack the exit mark. An empty answer from tmux counts as not running.
  return t.rfind("0 ", 0) == 0 && t.find(kExitTitle) == std::string::npos;
}

int TmuxSession::wait_exit(std::chrono::milliseconds deadline) const {
  auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    std::string t = tmux({"display-message", "-p", "-t", "t", "#{pane_title}"});
    size_t at = t.find(kExitTitle);
    // atoi stops at the newline after the digits. A result of -1 means that the deadline passed.
    if (at != std::string::npos) return std::atoi(t.c_str() + at + std::strlen(kExitTitle));
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

std::vector<int> child_pids(int pid) {
  // A Linux list of the children started by the process's main thread, separated by spaces. If it
  // cannot be opened, the result is empty.
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<int> out;
  for (int c; f >> c;) out.push_back(c);
  return out;
}

int TmuxSession::program_pid() const {
  std::string pane = tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
  // pane_pid is the wrapper shell; the program is its child.
  int shell = std::atoi(pane.c_str());
  if (shell <= 0) return -1;
  std::vector<int> children = child_pids(shell);
  if (children.empty()) return -1;
  // Asked after the children were read, so a program whose exit is already in the title is not
  // returned.
  return running() ? children[0] : -1;
}

bool TmuxSession::signal(int sig) const {
  int pid = program_pid();
  // The test for a positive pid matters: kill() with -1 would signal every process this user may
  // signal.
  return pid > 0 && ::kill(pid, sig) == 0;
}

std::string TmuxSession::tty_modes() const {
  std::string tty = tmux({"display-message", "-p", "-t", "t", "#{pane_tty}"});
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  int status = 0;
  // stty opens the pane's terminal by its path, so it reports that terminal's modes and not those
  // of the test's own.
  return run({"stty", "-a", "-F", tty}, &status);
}

bool TmuxSession::terminal_sane() const {
  // Spaces around the text and in place of separators make the search match whole words: " echo "
  // is not found in "-echo" or "echoe".
  std::string modes = " " + tty_modes() + " ";
  for (char& c : modes) {
    if (c == '\n' || c == ';') c = ' ';
  }
  for (const char* mode : {" icanon ", " echo ", " isig ", " icrnl ", " opost "}) {
    if (modes.find(mode) == std::string::npos) return false;
  }
  // The main screen must be back and the cursor visible, in that order: "0 1".
  return tmux({"display-message", "-p", "-t", "t", "#{alternate_on} #{cursor_flag}"}) == "0 1\n";
}

void TmuxSession::resize(int cols, int rows) {
  tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::vector<std::vector<PaneCell>> parse_pane(const std::string& text) {
  std::vector<std::vector<PaneCell>> rows(1);
  // The colours are kept outside the loop, so they carry over from one row to the next until a
  // sequence changes them.
  int fg = PaneCell::kDefault, bg = PaneCell::kDefault;
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
    } else if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      // Finds the final byte, in the range 0x40 to 0x7e. An unfinished sequence runs to the end of
      // the text and ends the loop. Sequences other than 'm' are skipped without making a cell.
      size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e)) ++end;
      if (end < text.size() && text[end] == 'm') {
        std::vector<int> p;
        std::string num;
        // Runs up to and including the 'm', which closes the last number. An empty number counts
        // as 0, so a bare ESC[m gives {0} and resets both colours.
        for (size_t k = i + 2; k <= end; ++k) {
          if (text[k] == ';' || text[k] == ':' || k == end) {
            p.push_back(num.empty() ? 0 : std::atoi(num.c_str()));
            num.clear();
          } else {
            num += text[k];
          }
        }
        for (size_t k = 0; k < p.size(); ++k) {
          // Basic colours become palette indexes: 31 gives 1, and its bright form 91 gives 91 - 90
          // + 8 = 9.
          int v = p[k];
          if (v == 0)
            fg = bg = PaneCell::kDefault;
          else if (v >= 30 && v <= 37)
            fg = PaneCell::kIndexed | (v - 30);
          else if (v >= 90 && v <= 97)
            fg = PaneCell::kIndexed | (v - 90 + 8);
          else if (v >= 40 && v <= 47)
            bg = PaneCell::kIndexed | (v - 40);
          else if (v >= 100 && v <= 107)
            bg = PaneCell::kIndexed | (v - 100 + 8);
          else if (v == 39)
            fg = PaneCell::kDefault;
          else if (v == 49)
            bg = PaneCell::kDefault;
          else if ((v == 38 || v == 48) && k + 1 < p.size()) {
            // Extended colours use up their parameters by moving k: in 38;5;31 the 31 is a palette
            // index and must not be read again as a basic colour. 38;2;255;128;0 packs to
            // 0xFF8000. A form cut short leaves the default colour.
            int colour = PaneCell::kDefault;
            if (p[k + 1] == 5 && k + 2 < p.size()) {
              colour = PaneCell::kIndexed | p[k + 2];
              k += 2;
            } else if (p[k + 1] == 2 && k + 4 < p.size()) {
              colour = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
              k += 4;
            }
            (v == 38 ? fg : bg) = colour;
          }
        }
      }
      i = end + 1;
    } else {
      // The lead byte tells the UTF-8 length: 0xE2 means 3 bytes, so a box-drawing corner is one
      // cell. substr clips a character cut off at the end of the text.
      size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      PaneCell cell;
      cell.glyph = text.substr(i, len);
      cell.fg = fg;
      cell.bg = bg;
      rows.back().push_back(cell);
      i += len;
    }
  }
  return rows;
}

// Makes control bytes readable in failure messages: ESC becomes \x1B, while newlines and bytes
// from 0x80 up pass unchanged, which keeps UTF-8 text whole.
std::string visible(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c == '\n' || (c >= 0x20 && c != 0x7f)) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace e2e
