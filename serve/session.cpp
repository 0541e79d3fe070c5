/*
 * Carries one visit from terminal to program and back. start settles the character set by request,
 * by terminal name or by a test; launch copies the pack and starts the program on a
 * pseudo-terminal; on_input and on_pty then move bytes each way through in_ and out_. A visit
 * closes through end, which records the reason once, and finish, which runs when no program is
 * left, gathers the answers and removes the copy.
 */
#include "serve/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "serve/sandbox.h"
#include "serve/server.h"

namespace serve {

namespace fs = std::filesystem;

namespace {

// Keys waiting for the program beyond this are dropped: nobody types that fast.
constexpr size_t kInputLimit = 64 * 1024;
// An answer file larger than this is no form's.
constexpr off_t kAnswerLimit = 1 << 20;

// The name comes from the visitor and becomes part of a path, so slashes, a leading dot and long
// names are refused. For xterm the first path tried is /etc/terminfo/x/xterm.
bool terminfo_has(const std::string& term) {
  if (term.empty() || term.size() > 64 || term.find('/') != std::string::npos || term[0] == '.') return false;
  for (const char* base : {"/etc/terminfo/", "/lib/terminfo/", "/usr/share/terminfo/"}) {
    std::string p = std::string(base) + term[0] + "/" + term;
    if (::access(p.c_str(), R_OK) == 0) return true;
  }
  return false;
}

bool starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

}  // namespace

std::string Session::charset_for_terminal(const std::string& term) {
  // The names BBS terminals announce; each of them takes code page 437.
  for (const char* bbs : {"ansi", "ansi-bbs", "ansibbs", "ansi.sys", "pcansi", "syncterm", "cterm",
                          "netrunner", "ibm-pc", "ansi-generic", "bbs"})
    if (term == bbs) return "cp437";
  if (starts(term, "pcansi") || starts(term, "ansi.sys") || starts(term, "syncterm")) return "cp437";
  // Terminals of today, all of them UTF-8 where they run.
  for (const char* utf8 :
       {"xterm", "screen", "tmux", "rxvt", "linux", "vt", "alacritty", "kitty", "foot", "st", "putty",
        "konsole", "gnome", "vte", "wezterm", "contour", "mlterm", "iterm", "eterm"})
    if (starts(term, utf8)) return "utf8";
  return "";
}

// Finds a cursor report, ESC [ row ; column R, anywhere in b and returns its column, or -1 without
// a complete one; *end is the offset just past it. ESC[12;4R gives 4 and end 7. An arrow key's
// ESC[A is passed over. Digits stop being read once a number reaches 10000, so it cannot overflow.
int Session::reported_column(const std::string& b, size_t* end) {
  size_t at = b.find("\x1b[");
  while (at != std::string::npos) {
    size_t i = at + 2;
    int row = 0, col = 0;
    bool digits = false;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9' && row < 10000)
      row = row * 10 + (b[i++] - '0'), digits = true;
    if (digits && i < b.size() && b[i] == ';') {
      ++i;
      bool cd = false;
      while (i < b.size() && b[i] >= '0' && b[i] <= '9' && col < 10000)
        col = col * 10 + (b[i++] - '0'), cd = true;
      if (cd && i < b.size() && b[i] == 'R') {
        if (end) *end = i + 1;
        return col;
      }
    }
    at = b.find("\x1b[", at + 1);
  }
  return -1;
}

Session::Session(Server& server, std::unique_ptr<Transport> t, std::string id)
    : server_(server), transport_(std::move(t)), id_(std::move(id)) {
  started_ = last_key_ = server_.loop().now();
  transport_->set_events(this);
}

Session::~Session() {
  *alive_ = false;
  EventLoop& loop = server_.loop();
  for (auto id : {idle_timer_, cap_timer_, probe_timer_, kill_timer_})
    if (id) loop.cancel(id);
  if (master_ >= 0) {
    loop.unwatch(master_);
    ::close(master_);
  }
}

void Session::start() {
  term_ = transport_->terminal_type();
  std::string want = transport_->charset_request();
  if (want.empty()) want = charset_for_terminal(term_);
  if (!want.empty()) {
    charset_ = want;
    launch();
    return;
  }
  // The usual test: one three-byte character, then where did the cursor go? A terminal that
  // takes code page 437 moved three columns, a UTF-8 one moved one.
  probing_ = true;
  transport_->send("\r\xe2\x94\x80\x1b[6n");
  probe_timer_ = server_.loop().after(server_.config().charset_probe, [this] {
    probe_timer_ = 0;
    if (probing_) {
      probing_ = false;
      transport_->send("\r\x1b[K");
      launch();
    }
  });
}

void Session::launch() {
  if (ending_) return;
  const ServerConfig& c = server_.config();
  // Set before the copy is made, so that finish also removes a copy that failed halfway.
  dir_ = server_.visitors_dir_ + "/" + id_;
  std::vector<std::string> argv;
  try {
    PackCopy copy = make_pack_copy(c.pack, c.programs, dir_, c.sandbox.uid, c.sandbox.gid);
    if (!c.sandbox.enabled) copy_programs_too(copy);
    argv = sandbox_command(c.sandbox, copy, c.program);
  } catch (const std::exception& e) {
    server_.log("session " + id_ + " cannot copy the pack: " + e.what());
    end("cannot copy the pack", "Sorry, the pack cannot be shown right now.");
    return;
  }
  std::string child_term = charset_ == "cp437" ? "ansi" : terminfo_has(term_) ? term_ : "xterm-256color";
  std::vector<std::string> env = {"TERM=" + child_term, "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                  "HOME=" + std::string(c.sandbox.enabled ? "/pack" : dir_)};
  if (charset_ == "cp437") env.push_back("QPACK_CHARSET=cp437");
  try {
    pid_ = spawn_on_pty(argv, env, dir_, c.sandbox, transport_->cols(), transport_->rows(), &master_);
  } catch (const std::exception& e) {
    server_.log("session " + id_ + " cannot start the program: " + e.what());
    end("cannot start the program", "Sorry, the pack cannot be shown right now.");
    return;
  }
  server_.children_[pid_] = this;
  server_.watch_dir(this, dir_);
  server_.loop().watch(master_, POLLIN, [this](int revents) { on_pty(revents); });
  EventLoop& loop = server_.loop();
  idle_timer_ = loop.after(c.idle, [this] { touch(); });
  cap_timer_ = loop.after(c.session_cap, [this] {
    cap_timer_ = 0;
    end("session time limit",
        "This visit has reached its time limit of " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::minutes>(server_.config().session_cap).count()) +
            " minutes. Goodbye!");
  });
  server_.log("session " + id_ + " start " + transport_->protocol() + " " + transport_->remote_address() +
              " term=" + (term_.empty() ? "-" : term_) + " charset=" + charset_ +
              " size=" + std::to_string(transport_->cols()) + "x" + std::to_string(transport_->rows()) +
              (transport_->key_fingerprint().empty() ? "" : " key=" + transport_->key_fingerprint()));
  write_to_program();
}

// on_input just moves last_key_ and leaves the timer alone. If keys came meanwhile, the timer is
// set again for what remains: with a limit of 15 minutes and the last key at minute 10, it fires
// at minute 15, waits 10 + 15 - 15 = 10 more and ends the visit at minute 25.
void Session::touch() {
  // Called at each key (cheap) and by the idle timer, which then looks at the time of the last key.
  EventLoop& loop = server_.loop();
  Clock::time_point now = loop.now();
  if (idle_timer_ == 0) return;
  Clock::duration idle = server_.config().idle;
  if (now - last_key_ >= idle) {
    idle_timer_ = 0;
    end("idle", "No key for " +
                    std::to_string(std::chrono::duration_cast<std::chrono::minutes>(idle).count()) +
                    " minutes: goodbye!");
    return;
  }
  loop.cancel(idle_timer_);
  idle_timer_ = loop.after(last_key_ + idle - now, [this] { touch(); });
}

void Session::on_input(std::string_view bytes) {
  if (ending_) return;
  bytes_in_ += bytes.size();
  last_key_ = server_.loop().now();
  if (probing_) {
    probe_answer_.append(bytes.substr(0, 256));
    size_t end = 0;
    int col = reported_column(probe_answer_, &end);
    // A report may come in pieces, so wait for more, but only up to 64 bytes; after that col is
    // still -1 and UTF-8 is chosen.
    if (col < 0 && probe_answer_.size() < 64) return;
    probing_ = false;
    if (probe_timer_) server_.loop().cancel(probe_timer_);
    probe_timer_ = 0;
    // Columns count from 1 and the test began with a carriage return: one cell moves the cursor to
    // column 2, three cells to column 4.
    charset_ = col >= 4 ? "cp437" : "utf8";
    // What came with the answer was typed: it goes to the program.
    in_ = col >= 0 ? probe_answer_.erase(0, end) : probe_answer_;
    probe_answer_.clear();
    transport_->send("\r\x1b[K");
    launch();
    return;
  }
  size_t room = kInputLimit - std::min(kInputLimit, in_.size());
  in_.append(bytes.substr(0, room));
  if (master_ >= 0) write_to_program();
}

// The descriptor does not block, so a write may take a part or nothing. The rest stays in in_, and
// update_pty_watch asks for POLLOUT until it is gone.
void Session::write_to_program() {
  if (master_ < 0 || in_.empty()) return;
  ssize_t n = ::write(master_, in_.data(), in_.size());
  if (n > 0) in_.erase(0, static_cast<size_t>(n));
  update_pty_watch();
}

// With reading paused, the terminal's own buffer fills and the program waits in its writes, so a
// slow visitor slows it down. POLLOUT is asked for just while keys wait; otherwise a writable
// terminal would keep waking the loop.
void Session::update_pty_watch() {
  if (master_ < 0) return;
  short ev = 0;
  if (!pty_read_paused_) ev |= POLLIN;
  if (!in_.empty()) ev |= POLLOUT;
  server_.loop().set_events(master_, ev);
}

void Session::on_pty(int revents) {
  if (master_ < 0) return;
  if (revents & POLLOUT) write_to_program();
  if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
  size_t cap = server_.config().output_buffer;
  char buf[16384];
  // Never reads more than out_ can still take: with a buffer of 262144 bytes and 260000 waiting,
  // at most 2144.
  size_t want = std::min(sizeof buf, cap > out_.size() ? cap - out_.size() : 0);
  if (want == 0) return;
  ssize_t n = ::read(master_, buf, want);
  if (n > 0) {
    bytes_out_ += static_cast<uint64_t>(n);
    // Output is read and counted even when it goes nowhere, so that a program in its last moments
    // does not block on a full terminal.
    if (!visitor_gone_ && !muted_) out_.append(buf, static_cast<size_t>(n));
    flush();
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // The program's side is closed: it has ended, and its exit follows.
  server_.loop().unwatch(master_);
  ::close(master_);
  master_ = -1;
  if (!ending_) end("program ended");
}

void Session::flush() {
  while (!out_.empty() && !visitor_gone_) {
    size_t n = transport_->send(out_);
    if (n == 0) break;
    out_.erase(0, n);
  }
  if (visitor_gone_) out_.clear();
  size_t cap = server_.config().output_buffer;
  bool full = out_.size() >= cap;
  // Two marks keep the pause from flickering: with a 256 KiB buffer, reading stops at 262144 bytes
  // and resumes below 131072. In between the state stays as it is.
  if (full != pty_read_paused_ && (full || out_.size() < cap / 2)) {
    pty_read_paused_ = full;
    update_pty_watch();
  }
}

void Session::on_writable() { flush(); }

// Before launch there is nothing to resize, and launch reads the size from the transport itself.
// Later, a changed size makes the kernel send SIGWINCH to the terminal's foreground process group.
void Session::on_resize(int cols, int rows) {
  if (master_ < 0) return;
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &ws);
}

void Session::on_closed(const std::string& why) {
  visitor_gone_ = true;
  out_.clear();
  end(why);
}

// The first call decides the reason; later ones return at once. Without a running program the
// visit finishes inside this call; otherwise a timer kills the program, and its exit leads through
// child_exited to finish. The texts "program ended" and "server shutting down" also choose the
// waiting time, so a caller's wording cannot be changed alone.
void Session::end(const std::string& why, const std::string& message) {
  if (ending_) return;
  ending_ = true;
  why_ = why;
  probing_ = false;
  if (!visitor_gone_ && !message.empty()) {
    // Nothing more of the program reaches the visitor, whose terminal is put back to its
    // normal screen, plain colours, a visible cursor, before the line.
    muted_ = true;
    flush();
    out_.clear();
    transport_->send("\x1b[0m\x1b[?25h\x1b[?1049l\x1b>\r\n" + message + "\r\n");
  }
  if (pid_ < 0) {
    child_done_ = true;
    finish();
    return;
  }
  if (child_done_) {
    finish();
    return;
  }
  // A visitor who left right after the last Enter loses nothing: the program has a moment
  // for the keys it was given, then it ends.
  Clock::duration grace =
      visitor_gone_ || why == "server shutting down" ? server_.config().linger : Clock::duration::zero();
  if (why == "program ended") grace = std::chrono::seconds(2);  // its exit is on the way
  kill_timer_ = server_.loop().after(grace, [this] {
    kill_timer_ = 0;
    kill_program();
  });
}

// The program leads its own session, so the negative pid reaches its whole process group. Once
// child_done_ is set the pid has been reaped and may belong to another process, so nothing is
// sent.
void Session::kill_program() {
  if (pid_ > 0 && !child_done_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
}

void Session::child_exited(int) {
  // Set first, so that end, called from here or from on_pty, finishes directly instead of waiting
  // for an exit that has already come.
  child_done_ = true;
  if (!ending_) {
    // The terminal may still hold the program's last output.
    if (master_ >= 0) on_pty(POLLIN);
    end("program ended");
    return;
  }
  finish();
}

void Session::shutdown() { end("server shutting down", "The server is shutting down. Goodbye!"); }

void Session::collect(const std::string& name) {
  std::string kind = form_kind(name);
  if (kind.empty() || dir_.empty()) return;
  // Never through a link the visitor's program may have planted, never a device or a pipe.
  int fd = ::open((dir_ + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  std::string bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kAnswerLimit) {
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() <= static_cast<size_t>(kAnswerLimit))
      bytes.append(buf, static_cast<size_t>(n));
  } else {
    ::close(fd);
    return;
  }
  ::close(fd);
  Application a;
  a.received_utc = utc_now();
  a.kind = kind;
  a.file_name = name;
  a.bytes = std::move(bytes);
  a.protocol = transport_->protocol();
  a.remote_address = transport_->remote_address();
  a.key_fingerprint = transport_->key_fingerprint();
  a.terminal = term_;
  a.session_id = id_;
  try {
    // The same file can come by several times, from inotify events and again from finish.
    // collected_ holds names, so an answer saved three times counts as one, and a store that finds
    // it unchanged adds nothing.
    if (server_.inbox().store(a) != StoreResult::kSame) collected_.insert(name);
    applications_ = static_cast<int>(collected_.size());
  } catch (const std::exception& e) {
    server_.log("session " + id_ + " inbox error: " + e.what());
  }
}

// Catches what inotify had not delivered when the visit ended. collect drops a name that form_kind
// does not know, so a new form needs both.
void Session::collect_all() {
  for (const char* n : {"q-app1.txt", "q-app2.txt", "q-app3.txt", "q-app4.txt"}) collect(n);
}

// Order matters: answers are gathered before the copy is deleted, waiting output is offered before
// the transport closes, and session_ended comes last because the server gives up the session
// there.
void Session::finish() {
  if (finished_) return;
  finished_ = true;
  if (master_ >= 0) {
    server_.loop().unwatch(master_);
    ::close(master_);
    master_ = -1;
  }
  if (!dir_.empty()) {
    server_.unwatch_dir(this);
    collect_all();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  if (!visitor_gone_) flush();
  transport_->close(why_);
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(server_.loop().now() - started_).count();
  server_.log("session " + id_ + " end " + transport_->protocol() + " " + transport_->remote_address() +
              " term=" + (term_.empty() ? "-" : term_) + " duration=" + std::to_string(secs) +
              "s in=" + std::to_string(bytes_in_) + " out=" + std::to_string(bytes_out_) + " reason=\"" +
              why_ + "\" applications=" + std::to_string(applications_));
  server_.session_ended(this);
}

}  // namespace serve
