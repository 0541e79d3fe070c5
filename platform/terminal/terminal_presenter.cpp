#include "platform/terminal/terminal_presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/errors.h"
#include "platform/screen/video_memory.h"
#include "platform/terminal/term_description.h"
#include "platform/terminal/term_query.h"
#include "platform/terminal/tty_guard.h"

namespace pc {

namespace {

int64_t steady_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TerminalPresenter::TerminalPresenter(std::string tty_path) : path_(std::move(tty_path)) {}

TerminalPresenter::~TerminalPresenter() {
  restore();
  if (fd_ >= 0) close(fd_);
}

void TerminalPresenter::enter() {
  tty_guard::install();
  if (fd_ < 0) {
    fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      failure_ = "cannot open the terminal " + path_ + ": " + std::strerror(errno);
      throw RuntimeError(err::kDeviceIO, failure_);
    }
    if (tcgetattr(fd_, &saved_) != 0) {
      close(fd_);
      fd_ = -1;
      failure_ = path_ + " is not a terminal";
      throw RuntimeError(err::kDeviceIO, failure_);
    }
  }
  if (!caps_known_) {
    env_ = term_env_from_process();
    description_ = read_term_description(env_.term);
    // Refused before anything is written: the terminal stays as it is.
    std::string why = unusable_reason(env_, description_);
    if (!why.empty()) {
      failure_ = why;
      throw RuntimeError(err::kDeviceIO, failure_);
    }
  }
  raw_ = saved_;
  // Raw bytes in (Enter stays CR, no flow control), signals kept so Ctrl-C ends the program;
  // output untouched by the driver (we write CR LF ourselves).
  raw_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | INPCK | PARMRK | BRKINT);
  raw_.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  raw_.c_lflag |= ISIG;
  raw_.c_cflag = (raw_.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw_.c_cc[VMIN] = 0;
  raw_.c_cc[VTIME] = 0;
  // A stop nothing could resume from would leave the program running without its terminal.
  if (!tty_guard::can_stop()) raw_.c_cc[VSUSP] = _POSIX_VDISABLE;
  tcsetattr(fd_, TCSANOW, &raw_);
  tty_guard::set_raw(fd_, saved_, raw_);
  // The first time, the modes the enter sequence changes are asked for before it changes them.
  const bool first = !caps_known_;
  const bool ask_modes = first && should_ask_modes(env_, description_);
  write_all((ask_modes ? tty_guard::mode_query() : std::string()) + tty_guard::kEnterSequence);
  if (first) find_caps(ask_modes);
  write_all(enter_extra_);
  entered_ = true;
  encoder_.invalidate();
  update_size();
}

// Once per run: the terminal's answers do not change when it is taken again.
// modes_asked: the mode queries went out just before; the answers to all come together.
void TerminalPresenter::find_caps(bool modes_asked) {
  caps_known_ = true;
  const bool probe = should_probe(env_, description_);
  if (probe || modes_asked) {
    ProbeResult r =
        probe_terminal(fd_, kProbeDeadlineMs, probe ? probe_query() : std::string(kAnswersEndQuery));
    answers_ = r.answers;
    typed_ += r.keys;
    if (!answers_.done) late_until_us_ = steady_us() + kLateAnswersUs;
    modes_leave_ = tty_guard::mode_restore(answers_.modes);
  }
  use_caps(decide_caps(env_, description_, probe ? &answers_ : nullptr));
}

void TerminalPresenter::use_caps(const TermCaps& caps) {
  encoder_.set_caps(caps);
  palette_enter_ = caps.vga_palette ? vga_palette_sequence() : "";
  palette_leave_ = caps.vga_palette ? palette_restore_sequence(&answers_) : "";
  update_extra();
}

void TerminalPresenter::update_extra() {
  enter_extra_ = palette_enter_;
  leave_extra_ = palette_leave_;
  // Without an alternate screen the shell's prompt would land amid the picture.
  if (!encoder_.caps().alt_screen) leave_extra_ += "\x1b[H\x1b[2J";
  leave_extra_ += modes_leave_;
  // A window grown on request, and still that size, goes back to the size it had; taken
  // again after a stop it grows again.
  size_leave_.clear();
  if (asked_rows_ > 0) {
    enter_extra_ += "\x1b[8;" + std::to_string(asked_rows_) + ";" + std::to_string(asked_cols_) + "t";
    if (term_rows_ == asked_rows_ && term_cols_ == asked_cols_ &&
        (first_rows_ != asked_rows_ || first_cols_ != asked_cols_))
      size_leave_ = "\x1b[8;" + std::to_string(first_rows_) + ";" + std::to_string(first_cols_) + "t";
  }
  leave_extra_ += size_leave_;
  tty_guard::set_extra_sequences(enter_extra_.c_str(), leave_extra_.c_str());
}

// Answers of a slow terminal that came after the deadline are taken out of the keys (each
// read whole: a late answer split across reads is not recognised) and still used.
std::string TerminalPresenter::take_late_answers(std::string bytes) {
  if (late_until_us_ == 0 || bytes.empty()) return bytes;
  if (steady_us() > late_until_us_) {
    late_until_us_ = 0;
    return bytes;
  }
  ProbeInput in = parse_probe_input(bytes, false);
  merge(answers_, in.answers);
  if (answers_.done) late_until_us_ = 0;
  TermCaps now = decide_caps(env_, description_, &answers_);
  const TermCaps& was = encoder_.caps();
  if (!in.answers.modes.empty()) {
    modes_leave_ = tty_guard::mode_restore(answers_.modes);
    update_extra();
  }
  if (now.depth != was.depth || now.vga_palette != was.vga_palette) {
    bool palette_now = now.vga_palette && !was.vga_palette;
    use_caps(now);
    if (palette_now) write_all(palette_enter_);
  }
  return in.keys;
}

// Once for each size the screen needs: many terminals grow when asked, and the user need
// not find out how.
void TerminalPresenter::ask_for_size(int rows) {
  if (size_asked_ >= rows) return;
  size_asked_ = rows;
  if (asked_rows_ == 0) {
    first_rows_ = term_rows_;
    first_cols_ = term_cols_;
  }
  asked_rows_ = std::max(rows, term_rows_);
  asked_cols_ = std::max(80, term_cols_);
  write_all("\x1b[8;" + std::to_string(asked_rows_) + ";" + std::to_string(asked_cols_) + "t");
  update_extra();
  pollfd p{tty_guard::wake_fd(), POLLIN, 0};
  if (p.fd >= 0 && poll(&p, 1, kResizeWaitMs) > 0 && tty_guard::take_resized()) update_size();
}

void TerminalPresenter::update_size() {
  winsize ws{};
  int rows = 25, cols = 80;
  if (ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  bool changed = rows != term_rows_ || cols != term_cols_;
  term_rows_ = rows;
  term_cols_ = cols;
  encoder_.set_terminal_size(rows, cols);
  if (changed && asked_rows_ > 0) update_extra();
}

void TerminalPresenter::write_all(const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = write(fd_, p, n);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return;  // terminal gone: SIGHUP ends us
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void TerminalPresenter::show(const VideoMemory& screen, int64_t now_us) {
  if (finished_ || suspended_) return;
  if (!entered_) enter();
  if (tty_guard::take_resized() || resized_) {
    resized_ = false;
    update_size();
    encoder_.invalidate();
  }
  if (term_rows_ < screen.rows() || term_cols_ < VideoMemory::kColumns) ask_for_size(screen.rows());
  // A frame the terminal is not ready for is skipped; the next one drawn brings it from the
  // last frame it got to the newest.
  frame_held_ = !ready_for_frame();
  if (frame_held_) return;
  out_.clear();
  bool blink_on = (now_us / kBlinkHalfUs) % 2 == 0;
  encoder_.encode(screen, blink_on, out_);
  if (!out_.empty()) {
    out_ += pacer_.sent(steady_us());
    write_all(out_);
  }
}

bool TerminalPresenter::ready_for_frame() {
  if (!pacer_.may_send(steady_us())) return false;
  // Where the terminal answers, the answer paces the frames; elsewhere the link's buffers do.
  if (pacer_.answered()) return true;
  pollfd p{fd_, POLLOUT, 0};
  return poll(&p, 1, 0) <= 0 || (p.revents & POLLOUT);  // a failed poll is not a reason to stop
}

void TerminalPresenter::drain_status_answer() {
  while (pacer_.waiting(steady_us())) {
    int64_t left_us = pacer_.deadline_us() - steady_us();
    pollfd p{fd_, POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(std::max<int64_t>(1, (left_us + 999) / 1000)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(p.revents & POLLIN)) return;
    char buf[4096];
    ssize_t r = read(fd_, buf, sizeof buf);
    if (r <= 0) return;
    std::string bytes(buf, static_cast<size_t>(r));
    pacer_.take_answers(bytes);
    typed_ += bytes;  // keys typed meanwhile are the program's still
  }
}

std::vector<std::string> TerminalPresenter::wait_keys(int64_t timeout_us, bool) {
  // A lone ESC is Esc only once the timeout has passed without the rest of a sequence.
  if (decoder_.pending())
    timeout_us = std::min(timeout_us, std::max<int64_t>(0, decoder_.deadline_us() - steady_us()));
  std::string bytes = wait_input(timeout_us);
  int64_t now = steady_us();
  std::vector<std::string> keys;
  if (!bytes.empty()) decoder_.feed(bytes, now, keys);
  decoder_.flush(now, keys);
  // Keys typed while the notice covers the screen were typed blind: they are dropped, but
  // Esc, the way back where the terminal cannot grow (a 50-line mode in a fixed pane).
  if (entered() && encoder_.notice_shown())
    std::erase_if(keys, [](const std::string& k) { return k != "\x1b"; });
  return keys;
}

std::string TerminalPresenter::wait_input(int64_t timeout_us) {
  if (!typed_.empty() && entered_ && !finished_ && !suspended_) return std::exchange(typed_, {});
  bool reading = entered_ && !finished_ && !suspended_;
  // A held frame goes out as soon as the terminal is ready: the wait ends then, and the
  // program shows its newest screen.
  bool wait_writable = false;
  if (reading && frame_held_) {
    int64_t now = steady_us();
    if (pacer_.waiting(now))
      timeout_us = std::min(timeout_us, pacer_.deadline_us() - now + 1000);
    else
      wait_writable = true;
  }
  int ms = timeout_us <= 0 ? 0 : static_cast<int>(std::min<int64_t>((timeout_us + 999) / 1000, 1 << 30));
  pollfd fds[2] = {{-1, POLLIN, 0}, {tty_guard::wake_fd(), POLLIN, 0}};
  if (reading) fds[0].fd = fd_;
  if (wait_writable) fds[0].events |= POLLOUT;
  if (ms == 0 && reading && looked_empty_us_ >= 0 && steady_us() - looked_empty_us_ < kLookAgainUs) return {};
  int n = poll(fds, 2, ms);
  looked_empty_us_ = n == 0 ? steady_us() : -1;
  // A resize (or a return from a stop) wakes the wait; the next frame repaints.
  if (n > 0 && (fds[1].revents & POLLIN) && tty_guard::take_resized()) resized_ = true;
  if (n <= 0 || !reading) return {};
  std::string bytes;
  if (fds[0].revents & POLLIN) {
    char buf[4096];
    for (;;) {
      ssize_t r = read(fd_, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      bytes.append(buf, static_cast<size_t>(r));
      if (r < static_cast<ssize_t>(sizeof buf)) break;
    }
  }
  if (bytes.empty() && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
    throw RuntimeError(err::kDeviceIO, "the terminal went away");
  pacer_.take_answers(bytes);
  return take_late_answers(std::move(bytes));
}

void TerminalPresenter::suspend() {
  if (!entered_ || finished_ || suspended_) return;
  drain_status_answer();
  tty_guard::clear_raw();
  // The window keeps the size the screen needs: the child (a viewer of the pack) needs it too.
  write_all(tty_guard::kLeaveSequence + leave_extra_.substr(0, leave_extra_.size() - size_leave_.size()));
  tcsetattr(fd_, TCSADRAIN, &saved_);
  tty_guard::set_child_running(true);
  suspended_ = true;
}

void TerminalPresenter::resume() {
  if (!suspended_) return;
  suspended_ = false;
  tty_guard::set_child_running(false);
  // Whatever the child left behind, the settings given back at the end stay the user's own.
  enter();
}

void TerminalPresenter::finish(const VideoMemory& screen) {
  if (!entered_ || finished_) return;
  if (suspended_) resume();
  drain_status_answer();
  tty_guard::clear_raw();
  std::string out = tty_guard::kLeaveScreen;
  out += palette_leave_;
  // Without an alternate screen the PC screen is still there: the final one replaces it
  // from the top, in the terminal's own colours around it, and the prompt follows below.
  if (!encoder_.caps().alt_screen) out += "\x1b[H\x1b[2J";
  out += encoder_.final_screen(screen);
  out += tty_guard::kLeaveCursor;
  out += modes_leave_ + size_leave_;
  write_all(out);
  tcsetattr(fd_, TCSADRAIN, &saved_);
  finished_ = true;
}

void TerminalPresenter::restore() {
  if (!entered_ || finished_) return;
  finished_ = true;
  if (suspended_) return;  // already in its normal state
  drain_status_answer();
  tty_guard::clear_raw();
  write_all(tty_guard::kLeaveSequence + leave_extra_);
  tcsetattr(fd_, TCSADRAIN, &saved_);
}

int64_t TerminalPresenter::next_redraw_us(int64_t now_us) const {
  if (!entered() || !encoder_.has_blink()) return -1;
  return kBlinkHalfUs - now_us % kBlinkHalfUs;
}

}  // namespace pc
