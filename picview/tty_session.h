#pragma once
// The controlling terminal for the time a picture is shown: raw input, alternate screen,
// hidden cursor; everything put back on every way out (return, signal) by the machine's
// terminal guard.
#include <string>

#include "picview/term_picture.h"

namespace picview {

class TtySession {
 public:
  // Opens /dev/tty; ok() is false when there is none.
  TtySession();
  ~TtySession();
  TtySession(const TtySession&) = delete;
  TtySession& operator=(const TtySession&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  Geometry geometry() const;
  void write(const std::string& bytes) const;
  // Drops whatever arrives for `ms` milliseconds, then waits for one key and swallows the
  // rest of its sequence. Calls `redraw` when the terminal is resized meanwhile.
  template <typename Redraw>
  void wait_key(int ms, Redraw redraw);
  void restore();

 private:
  // Waits up to timeout_ms (-1: forever) for input; true when bytes were read.
  bool read_some(int timeout_ms);
  bool take_resize();
  int fd_ = -1;
  bool raw_ = false;
  bool hung_up_ = false;
};

long long NowMs();

template <typename Redraw>
void TtySession::wait_key(int ms, Redraw redraw) {
  long long until = NowMs() + ms;
  for (;;) {
    long long left = until - NowMs();
    if (left <= 0 || hung_up_) break;
    read_some(static_cast<int>(left));
    if (take_resize()) redraw();
  }
  while (!hung_up_) {
    bool got = read_some(-1);
    if (take_resize()) redraw();
    if (got) break;
  }
  // An Esc sequence arrives in pieces; take what follows closely so none of it is left
  // behind for the program that started us.
  while (!hung_up_ && read_some(30)) {}
}

}  // namespace picview
