#pragma once
// Reading what a program under test writes to its pseudo-terminal.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace bench_pty {

// A pseudo-terminal of 80x25 for the presenter to take; false when none could be opened.
inline bool open_80x25(int& master, int& slave) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  return openpty(&master, &slave, nullptr, nullptr, &ws) == 0;
}

// Reads the terminal until `marker` has appeared in what the program wrote; false when the
// time runs out or the terminal closes first. `bytes`, when given, counts what was read.
inline bool read_until(int master, const std::string& marker, std::chrono::seconds limit,
                       size_t* bytes = nullptr) {
  std::string seen;
  char buf[65536];
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
    if (bytes) *bytes += static_cast<size_t>(n);
    if (seen.find(marker) != std::string::npos) return true;
    if (seen.size() > (1u << 20)) seen.erase(0, seen.size() - 4096);
  }
  return false;
}

}  // namespace bench_pty
