#include "qwin/pty_pump.h"

#include <SDL2/SDL_events.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qwin {

namespace {
// Output held for the window at most; a program that writes faster waits for it.
constexpr size_t kMaxHeld = 1 << 20;
}  // namespace

PtyPump::PtyPump(int master, int exit_fd, Uint32 event) : master_(master), exit_fd_(exit_fd), event_(event) {
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

PtyPump::~PtyPump() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  drained_.notify_all();
  if (stop_pipe_[1] >= 0) {
    ssize_t w = write(stop_pipe_[1], "x", 1);
    (void)w;
  }
  thread_.join();
  for (int fd : stop_pipe_)
    if (fd >= 0) close(fd);
}

void PtyPump::wake() {
  if (woken_.exchange(true)) return;
  SDL_Event e{};
  e.type = event_;
  SDL_PushEvent(&e);
}

void PtyPump::run() {
  char buf[16384];
  bool exited = false;
  for (;;) {
    pollfd fds[3] = {{master_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}, {exited ? -1 : exit_fd_, POLLIN, 0}};
    // Once the program has ended, only what is still in the terminal is read.
    int n = poll(fds, 3, exited ? 0 : -1);
    if (n < 0 && errno == EINTR) continue;
    if (fds[1].revents) return;
    if (fds[2].revents) exited = true;
    bool gone = false;
    if (n > 0 && fds[0].revents) {
      ssize_t r = read(master_, buf, sizeof buf);
      if (r > 0) {
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [&] { return bytes_.size() < kMaxHeld || ended_; });
        if (ended_) return;
        bytes_.append(buf, static_cast<size_t>(r));
        lock.unlock();
        wake();
        continue;
      }
      // EIO: every program on the terminal has closed it.
      gone = r == 0 || (errno != EAGAIN && errno != EINTR);
    }
    if (gone || (exited && n == 0)) {
      if (!exited && exit_fd_ >= 0) {
        // Hung up but still running: wait for the end itself.
        pollfd end[2] = {{exit_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        while (poll(end, 2, -1) < 0 && errno == EINTR) {}
        if (end[1].revents) return;
      }
      {
        std::lock_guard lock(mutex_);
        ended_ = true;
      }
      wake();
      return;
    }
  }
}

std::string PtyPump::take() {
  std::string out;
  {
    std::lock_guard lock(mutex_);
    out.swap(bytes_);
    woken_ = false;
  }
  drained_.notify_all();
  return out;
}

bool PtyPump::ended() {
  std::lock_guard lock(mutex_);
  return ended_ && bytes_.empty();
}

}  // namespace qwin
