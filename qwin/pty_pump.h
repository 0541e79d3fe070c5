#pragma once
// Reads the program's output on a thread of its own and wakes the window's event loop (an
// SDL user event) when bytes have come or the program has ended, so the window sleeps in
// SDL's wait with no polling.
#include <SDL2/SDL_stdinc.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qwin {

class PtyPump {
 public:
  // master: the pseudo-terminal (non-blocking); exit_fd: readable when the program ended
  // (-1: the pump stops at the terminal's hang-up instead). event: an SDL user event type.
  PtyPump(int master, int exit_fd, Uint32 event);
  ~PtyPump();
  PtyPump(const PtyPump&) = delete;
  PtyPump& operator=(const PtyPump&) = delete;

  // What arrived since the last call.
  std::string take();
  // True once the program has ended and all its output has been taken.
  bool ended();

 private:
  void run();
  void wake();

  int master_, exit_fd_;
  Uint32 event_;
  int stop_pipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable drained_;
  std::string bytes_;
  bool ended_ = false;
  std::atomic<bool> woken_{false};
  std::thread thread_;
};

}  // namespace qwin
