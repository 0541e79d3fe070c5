/*
 * Recognises a frame by hash and then byte for byte, and files the bytes that lead from one frame
 * to another under the numbers given out here. A caller gets its numbers from frame() first, then
 * passes them to find() or add(). Both stores are short vectors searched in order, and one clock
 * stamps their entries at use, so the smallest stamp marks what to replace.
 */
#include "platform/terminal/change_memo.h"

#include <algorithm>
#include <cstring>

#include "platform/terminal/lane_hash.h"

namespace pc {
int ChangeMemo::frame(uint64_t hash, std::span<const uint8_t> cells, std::span<const uint8_t> extra) {
  ++clock_;
  const size_t n = cells.size() + extra.size();
  for (size_t i = 0; i < frames_.size(); ++i) {
    Frame& f = frames_[i];
    // The size test comes first: it keeps both memcmp calls within f.picture.
    if (f.hash == hash && f.picture.size() == n &&
        std::memcmp(f.picture.data(), cells.data(), cells.size()) == 0 &&
        std::memcmp(f.picture.data() + cells.size(), extra.data(), extra.size()) == 0) {
      f.used = clock_;
      return static_cast<int>(i);
    }
  }
  size_t slot = frames_.size();
  if (frames_.size() < kFrames) {
    frames_.emplace_back();
  } else {
    // The slot is overwritten in place, so the other frames keep their numbers.
    slot =
        static_cast<size_t>(std::min_element(frames_.begin(), frames_.end(),
                                             [](const Frame& a, const Frame& b) { return a.used < b.used; }) -
                            frames_.begin());
    const int gone = static_cast<int>(slot);
    std::erase_if(changes_, [gone](const Entry& e) { return e.from.frame == gone || e.to == gone; });
  }
  Frame& f = frames_[slot];
  f.hash = hash;
  f.picture.assign(cells.begin(), cells.end());
  f.picture.insert(f.picture.end(), extra.begin(), extra.end());
  f.used = clock_;
  return static_cast<int>(slot);
}

// The result points into changes_: use it before the next add(), frame() or clear().
const ChangeMemo::Change* ChangeMemo::find(const State& from, int to) {
  if (from.frame < 0 || to < 0) return nullptr;
  for (Entry& e : changes_)
    if (e.to == to && e.from == from) {
      e.used = ++clock_;
      return &e.change;
    }
  return nullptr;
}

void ChangeMemo::add(const State& from, int to, std::string bytes, const State& after) {
  // No equal entry is looked for; the encoder adds only after find() has missed.
  if (from.frame < 0 || to < 0 || bytes.size() > kMaxBytes) return;
  Entry* e = nullptr;
  if (changes_.size() < kChanges) {
    e = &changes_.emplace_back();
  } else {
    e = &*std::min_element(changes_.begin(), changes_.end(),
                           [](const Entry& a, const Entry& b) { return a.used < b.used; });
  }
  *e = Entry{from, to, Change{std::move(bytes), after}, ++clock_};
}

void ChangeMemo::clear() {
  frames_.clear();
  changes_.clear();
}

}  // namespace pc
