#pragma once
// Finds the one scroll (rows [top, bottom] moved by `by`) that brings the terminal's rows
// closest to the next frame. Pure: works on cell values, 80 a row, whatever they encode.
#include <cstdint>
#include <optional>
#include <span>

namespace pc {

struct Scroll {
  int top = 0, bottom = 0;
  int by = 0;  // > 0: the rows move up by `by`, new rows come in at the bottom; < 0: down
  bool operator==(const Scroll&) const = default;
};

// A scroll costs about 20 bytes; one is proposed only where it leaves this many more cells
// already in place than there are now.
inline constexpr int kScrollMinGain = 24;

// Candidate moves come from whole rows of `next` found elsewhere in `shown`, so the cost is
// a pass over the cells per candidate, not over every pair of rows.
std::optional<Scroll> find_scroll(std::span<const uint64_t> next, std::span<const uint64_t> shown, int rows);

}  // namespace pc
