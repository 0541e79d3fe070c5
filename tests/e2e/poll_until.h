#pragma once
// Polls a condition of a running program until it holds or a generous deadline passes.
#include <chrono>
#include <functional>
#include <thread>

namespace e2e {

inline bool poll_until(const std::function<bool()>& ok,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return ok();
}

}  // namespace e2e
