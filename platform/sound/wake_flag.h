#pragma once
// A stop flag for a thread that sleeps to absolute deadlines. Each sleep is one futex
// call on the flag's word: no mutex to take back after the wait and none to let go, which
// is most of what a thread that wakes only to work pays for a condition variable.
#include <atomic>
#include <cstdint>

namespace pc::sound {

// Now on CLOCK_MONOTONIC (the steady clock), in nanoseconds.
int64_t monotonic_ns();

class WakeFlag {
 public:
  // Sleeps until the monotonic time deadline_ns has passed or the flag is raised;
  // true when it is raised.
  bool sleep_until(int64_t deadline_ns);
  // Raises the flag and wakes the sleeper at once.
  void raise();
  bool raised() const { return word_.load(std::memory_order_acquire) != 0; }
  void lower() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<uint32_t> word_{0};
};

}  // namespace pc::sound
