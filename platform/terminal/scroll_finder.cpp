#include "platform/terminal/scroll_finder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/terminal/lane_hash.h"

namespace pc {
namespace {

constexpr int kCols = 80;
// Candidates tried, most supported first; rows of one kind (blank rows) would else propose
// every distance.
constexpr int kMaxCandidates = 4;

uint64_t row_hash(const uint64_t* row) {
  return lane_hash({reinterpret_cast<const uint8_t*>(row), kCols * sizeof(uint64_t)});
}

int same_cells(const uint64_t* a, const uint64_t* b) {
  int e = 0;
  for (int c = 0; c < kCols; ++c) e += a[c] == b[c];
  return e;
}

struct Best {
  int gain = 0;
  Scroll scroll;
};

// The best window for a move by k: rows that receive moved content gain (same(r, r+k) -
// same(r, r)); the |k| rows that come in blank lose what they had in place.
void best_window(const std::vector<int>& stay, const std::vector<int>& moved, int rows, int k, Best& best) {
  const int m = std::abs(k);
  auto at = [](std::vector<int>& v, int i) -> int& {
    return v[static_cast<size_t>(i)];
  };  // i >= 0 throughout
  // pa: prefix sums of what a receiving row gains; pb: of what a row coming in loses.
  std::vector<int> pa(static_cast<size_t>(rows) + 1, 0), pb(static_cast<size_t>(rows) + 1, 0);
  for (int r = 0; r < rows; ++r) {
    int src = r + k;
    const auto i = static_cast<size_t>(r);
    int a = src >= 0 && src < rows ? moved[i] - stay[i] : -100000;
    pa[i + 1] = pa[i] + a;
    pb[i + 1] = pb[i] - stay[i];
  }
  // For each bottom row, the best top among those at least m rows above it, kept as a
  // running extreme so a move costs one pass.
  if (k > 0) {
    // gain = pa[bot-m+1] - pa[top] + pb[bot+1] - pb[bot-m+1], top <= bot - m
    int min_pa = 0, min_top = 0;
    for (int bot = m; bot < rows; ++bot) {
      int top = bot - m;
      if (at(pa, top) < min_pa || top == 0) min_pa = at(pa, top), min_top = top;
      int gain = at(pa, bot - m + 1) - min_pa + at(pb, bot + 1) - at(pb, bot - m + 1);
      if (gain > best.gain) best = {gain, {min_top, bot, k}};
    }
  } else {
    // gain = pa[bot+1] - pa[top+m] + pb[top+m] - pb[top], top <= bot - m
    int best_part = 0, best_top = -1;
    for (int bot = m; bot < rows; ++bot) {
      int top = bot - m;
      int part = at(pb, top + m) - at(pb, top) - at(pa, top + m);
      if (best_top < 0 || part > best_part) best_part = part, best_top = top;
      int gain = at(pa, bot + 1) + best_part;
      if (gain > best.gain) best = {gain, {best_top, bot, k}};
    }
  }
}

}  // namespace

std::optional<Scroll> find_scroll(std::span<const uint64_t> next, std::span<const uint64_t> shown, int rows) {
  if (rows < 2 || next.size() < static_cast<size_t>(rows) * kCols || shown.size() < next.size())
    return std::nullopt;
  auto row_of = [](std::span<const uint64_t> cells, int r) {
    return cells.data() + static_cast<size_t>(r) * kCols;
  };
  std::vector<uint64_t> hn(static_cast<size_t>(rows)), hs(static_cast<size_t>(rows));
  int changed = 0;
  for (int r = 0; r < rows; ++r) {
    hn[static_cast<size_t>(r)] = row_hash(row_of(next, r));
    hs[static_cast<size_t>(r)] = row_hash(row_of(shown, r));
    changed += hn[static_cast<size_t>(r)] != hs[static_cast<size_t>(r)];
  }
  if (changed < 2) return std::nullopt;
  // Votes for a distance k = s - r: a changed new row r found whole as shown row s.
  std::vector<std::pair<uint64_t, int>> by_hash;
  by_hash.reserve(static_cast<size_t>(rows));
  for (int s = 0; s < rows; ++s) by_hash.emplace_back(hs[static_cast<size_t>(s)], s);
  std::sort(by_hash.begin(), by_hash.end());
  std::vector<int> votes(2 * static_cast<size_t>(rows), 0);
  auto votes_for = [&votes, rows](int k) -> int& {  // -rows < k < rows
    const int slot = k + rows;
    return votes[static_cast<size_t>(slot)];
  };
  for (int r = 0; r < rows; ++r) {
    if (hn[static_cast<size_t>(r)] == hs[static_cast<size_t>(r)]) continue;
    auto it = std::lower_bound(by_hash.begin(), by_hash.end(),
                               std::pair<uint64_t, int>{hn[static_cast<size_t>(r)], 0});
    for (; it != by_hash.end() && it->first == hn[static_cast<size_t>(r)]; ++it)
      if (same_cells(row_of(next, r), row_of(shown, it->second)) == kCols) ++votes_for(it->second - r);
  }
  std::vector<int> ks;
  for (int k = -(rows - 1); k <= rows - 1; ++k)
    if (k != 0 && votes_for(k) > 0) ks.push_back(k);
  if (ks.empty()) return std::nullopt;
  std::stable_sort(ks.begin(), ks.end(), [&](int a, int b) { return votes_for(a) > votes_for(b); });
  if (ks.size() > kMaxCandidates) ks.resize(kMaxCandidates);

  std::vector<int> stay(static_cast<size_t>(rows)), moved(static_cast<size_t>(rows));
  for (int r = 0; r < rows; ++r) stay[static_cast<size_t>(r)] = same_cells(row_of(next, r), row_of(shown, r));
  Best best;
  for (int k : ks) {
    for (int r = 0; r < rows; ++r) {
      int src = r + k;
      moved[static_cast<size_t>(r)] =
          src >= 0 && src < rows ? same_cells(row_of(next, r), row_of(shown, src)) : 0;
    }
    best_window(stay, moved, rows, k, best);
  }
  if (best.gain < kScrollMinGain) return std::nullopt;
  return best.scroll;
}

}  // namespace pc
