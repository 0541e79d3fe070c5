#pragma once
// The pack's animations repeat: a corner that swings, a shine that runs along a title, a
// blink. The bytes that take the terminal from one whole frame to the next are kept here,
// with what the terminal's cursor and colours are afterwards, so a change seen before costs
// a lookup instead of a search for the shortest bytes. Bounded: a few dozen frames, and the
// changes between them. Pure: no I/O.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pc {

class ChangeMemo {
 public:
  static constexpr int kFrames = 32;
  static constexpr int kChanges = 64;
  // Longer changes (a new picture) seldom come again and are not kept.
  static constexpr size_t kMaxBytes = 4096;

  // What the terminal is known to show: a kept frame, and the cursor and colours left by
  // the bytes that drew it.
  struct State {
    int frame = -1;  // -1: not a kept frame
    int fg = -1, bg = -1;
    bool bold = false;
    int row = -1, col = -1, cursor_shown = -1;
    bool operator==(const State&) const = default;
  };

  // The number of the frame with exactly this picture (its cells, and whatever else decides
  // its look), kept from now on; the frame least recently asked for gives way, and the
  // changes from and to it are forgotten. The caller hashes the picture (lane_hash.h): it
  // knows which parts changed.
  int frame(uint64_t hash, std::span<const uint8_t> cells, std::span<const uint8_t> extra);

  struct Change {
    std::string bytes;
    State after;
  };
  // The change from `from` to the kept frame `to`, if it is known. add() keeps one unless
  // its bytes are more than kMaxBytes.
  const Change* find(const State& from, int to);
  void add(const State& from, int to, std::string bytes, const State& after);

  void clear();

 private:
  struct Frame {
    uint64_t hash = 0;
    std::vector<uint8_t> picture;
    uint64_t used = 0;  // when last asked for
  };
  struct Entry {
    State from;
    int to = -1;
    Change change;
    uint64_t used = 0;
  };
  std::vector<Frame> frames_;
  std::vector<Entry> changes_;
  uint64_t clock_ = 0;
};

}  // namespace pc
