#pragma once
// A program running in a terminal of its own: a fresh tmux server (private socket) with one
// pane of a fixed size. Tests send keys by tmux's names, read the pane back as text (or with
// colours as SGR sequences) and poll for what they expect with a generous deadline.
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// One cell of a pane captured with colours. Colours are 0xRRGGBB for 24-bit ones, or
// kIndexed | n for palette colour n, or kDefault.
struct PaneCell {
  static constexpr int kDefault = -1;
  static constexpr int kIndexed = 0x1000000;
  std::string glyph = " ";  // UTF-8
  int fg = kDefault;
  int bg = kDefault;
};
// Parses capture-pane -e output (SGR colours only) into rows of cells, one a column.
std::vector<std::vector<PaneCell>> parse_pane(const std::string& captured);

struct TmuxOptions {
  int cols = 80;
  int rows = 25;
  std::string dir = ".";                   // working directory of the program
  std::map<std::string, std::string> env;  // extra environment for the program
  std::string term = "tmux-256color";      // TERM inside the pane
};

class TmuxSession {
 public:
  // Starts argv[0] with its arguments (no shell in between) in a new pane.
  // Throws std::runtime_error when tmux cannot start.
  TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& options = {});
  ~TmuxSession();  // kills the server and removes its socket
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux names, one per element: "F1", "Up", "PPage", "Escape", "Enter", "BSpace",
  // "C-c", or a literal such as "a" or "7".
  void send_keys(const std::vector<std::string>& keys);
  // Text sent literally, byte for byte (send-keys -l).
  void send_text(const std::string& text);

  // The pane as text, one string per row, trailing blanks kept out by tmux.
  std::vector<std::string> lines() const;
  // The whole pane as text (rows joined with '\n'); with colours, SGR sequences included
  // (capture-pane -e).
  std::string capture(bool colours = false) const;
  // The pane as cells with their colours, every row as wide as the pane (tmux leaves out
  // trailing blanks; they come back as default blanks).
  std::vector<std::vector<PaneCell>> cells() const;

  // Polls the pane until it contains text (or pred holds); false when the deadline passes.
  bool wait_for(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;
  bool wait_until(const std::function<bool(const std::string& pane)>& pred,
                  std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

  // True while the program runs (it runs under a small shell that reports its exit status).
  bool running() const;
  // Waits for the program to end; its exit status, or -1 when it did not end in time.
  int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

  // The program's process id (a child of the pane's shell), or -1 when it is not running.
  int program_pid() const;
  // Sends a signal to the program; false when it is not running.
  bool signal(int sig) const;

  // The pane's terminal settings as `stty -a` prints them.
  std::string tty_modes() const;
  // True when the terminal is as a shell wants it: line editing, echo, signal keys, CR to
  // LF, output processing; the normal screen with the cursor shown.
  bool terminal_sane() const;

  // Changes the pane's size (the program gets SIGWINCH).
  void resize(int cols, int rows);

  // Runs one tmux command on this server (argument vector, no shell); returns its stdout.
  std::string tmux(const std::vector<std::string>& args) const;

 private:
  std::string dir_;  // temporary directory holding the socket and config
  std::string socket_;
};

// The processes whose parent is `pid` (its main thread's children).
std::vector<int> child_pids(int pid);

// Escapes `s` for a test failure message: control bytes shown as \xNN.
std::string visible(const std::string& s);

}  // namespace e2e
