#include "platform/terminal/cell_writer.h"

#include <algorithm>

// The orders the changed cells can be written in. No order wins always (colour bands favour
// one colour at a time, scattered cells the nearest first, pictures of many colours screen
// order with a colour change wherever the colour changes): each is tried from the same
// picture of the terminal and the shortest is sent. An animation keeps its winner from frame
// to frame, so the winner alone is used until the next trial of all, which comes every few
// frames or when the change is of another size. The nearest-first search and the cheapest
// next cell are quadratic, so only for small changes.

namespace pc::encoding {

namespace {

// An index into one of the arrays below, from the int that names it (never negative).
template <typename V>
auto& at(V& v, int i) {
  return v[static_cast<size_t>(i)];
}

}  // namespace

bool CellWriter::fits(WriteOrder order, size_t cells) {
  return (order != WriteOrder::kNearest || cells <= kNearestLimit) &&
         (order != WriteOrder::kCheapest || cells <= kCheapestLimit);
}

void CellWriter::write_in(WriteOrder order, const std::vector<int>& todo, std::string& out) {
  switch (order) {
    case WriteOrder::kTrial:
    case WriteOrder::kByColour: write_grouped(todo, false, out); break;
    case WriteOrder::kNearest: write_grouped(todo, true, out); break;
    case WriteOrder::kCheapest: write_cheapest(todo, out); break;
    case WriteOrder::kScreen:
      for (int i : todo)
        if (next_at(i) != shown_at(i)) go_and_write(i / kCols, i % kCols, out);
      break;
  }
}

void CellWriter::write(const std::vector<int>& todo, const std::vector<Key>& next, std::string& out) {
  if (todo.empty()) return;
  next_ = &next;
  if (forced_ != WriteOrder::kTrial) {
    // One order for measuring it: where it is too slow for the change, by colour.
    write_in(fits(forced_, todo.size()) ? forced_ : WriteOrder::kByColour, todo, out);
  } else if (trial_.frames_left > 0 && todo.size() <= 2 * trial_.cells + 8 &&
             2 * todo.size() + 8 >= trial_.cells && fits(trial_.winner, todo.size())) {
    --trial_.frames_left;
    write_in(trial_.winner, todo, out);
  } else {
    const Shown before = term_;
    std::string best, candidate;
    Shown best_term;
    for (WriteOrder order :
         {WriteOrder::kByColour, WriteOrder::kNearest, WriteOrder::kScreen, WriteOrder::kCheapest}) {
      if (!fits(order, todo.size())) continue;
      candidate.clear();
      term_ = before;
      write_in(order, todo, candidate);
      if (best.empty() || candidate.size() < best.size())
        best.swap(candidate), best_term = std::move(term_), trial_.winner = order;
    }
    term_ = std::move(best_term);
    out += best;
    trial_.cells = todo.size();
    trial_.frames_left = kTrialEvery - 1;
  }
  next_ = nullptr;
}

// Writes the changed cells: those in the terminal's colours first (in screen order, or
// nearest first); then the most common colours left, and so on, so the colour changes once
// per colour, not once per cell. The cells are bucketed by colour once.
void CellWriter::write_grouped(const std::vector<int>& todo, bool nearest, std::string& out) {
  // The colour pairs that occur, each a number: fg * 17 + bg for PC colours (or kAny); after
  // those the pairs with a 24-bit colour, by rank.
  constexpr int kPcPairs = 17 * 17;
  std::vector<Key>& wide = scratch_.wide;
  wide.clear();
  for (int i : todo) {
    const Key k = next_at(i);
    if (fg_of(k) > kAny || bg_of(k) > kAny) wide.push_back(k >> 8);
  }
  std::sort(wide.begin(), wide.end());
  wide.erase(std::unique(wide.begin(), wide.end()), wide.end());
  const int n_pairs = kPcPairs + static_cast<int>(wide.size());
  auto pair_id = [&](int f, int b) {
    if (f <= kAny && b <= kAny) return f * 17 + b;
    const Key v = static_cast<Key>(f) | static_cast<Key>(b) << 25;
    auto it = std::lower_bound(wide.begin(), wide.end(), v);
    return it != wide.end() && *it == v ? kPcPairs + static_cast<int>(it - wide.begin()) : -1;
  };
  auto pair_fg = [&](int p) {
    return p < kPcPairs ? p / 17 : static_cast<int>(wide[static_cast<size_t>(p - kPcPairs)] & kColourMask);
  };
  auto pair_bg = [&](int p) {
    return p < kPcPairs ? p % 17
                        : static_cast<int>(wide[static_cast<size_t>(p - kPcPairs)] >> 25 & kColourMask);
  };
  // Each cell's pair, looked up once (a scratch array the size of the screen).
  // The working arrays as plain pointers: the writes to `out` cannot move them.
  scratch_.pair_at.resize(next_->size());
  int* const pair_at = scratch_.pair_at.data();
  for (int i : todo) {
    const Key k = next_at(i);
    at(pair_at, i) = pair_id(fg_of(k), bg_of(k));
  }
  auto pair_of = [&](int i) { return at(pair_at, i); };
  scratch_.start.assign(static_cast<size_t>(n_pairs) + 1, 0);
  int* const start = scratch_.start.data();
  for (int i : todo) ++start[static_cast<size_t>(pair_of(i)) + 1];
  for (size_t p = 0; p < static_cast<size_t>(n_pairs); ++p) start[p + 1] += start[p];
  scratch_.head.resize(static_cast<size_t>(n_pairs));
  scratch_.left.resize(static_cast<size_t>(n_pairs));
  int* const head = scratch_.head.data();
  int* const left = scratch_.left.data();
  // The colours that occur, so the choice of the next colour looks at those only.
  std::vector<int>& used = scratch_.used;
  used.clear();
  for (size_t p = 0; p < static_cast<size_t>(n_pairs); ++p) {
    head[p] = start[p], left[p] = start[p + 1] - start[p];
    if (left[p] > 0) used.push_back(static_cast<int>(p));
  }
  const int n_used = static_cast<int>(used.size());
  scratch_.cells.resize(todo.size());
  int* const cells = scratch_.cells.data();
  {
    std::vector<int>& fill = scratch_.fill;
    fill.assign(head, head + n_pairs);
    for (int i : todo) cells[static_cast<size_t>(at(fill, pair_of(i))++)] = i;
  }
  scratch_.done.assign(next_->size(), 0);
  char* const done = scratch_.done.data();
  size_t remaining = todo.size();
  auto finish = [&](int i) {
    at(done, i) = 1;
    --at(left, pair_of(i));
    --remaining;
  };
  // Cells written on the way (by a bridge or a repeat) need nothing more.
  auto settled = [&](int i) {
    if (at(done, i)) return true;
    if (next_at(i) != shown_at(i)) return false;
    finish(i);
    return true;
  };
  auto write = [&](int i) {
    finish(i);
    go_and_write(i / kCols, i % kCols, out);
  };
  auto compatible_pairs = [&](std::array<int, 4>& ps) {
    int n = 0;
    const int fgs[2] = {term_.sgr.fg, kAny}, bgs[2] = {term_.sgr.bg, kAny};
    for (int f : fgs)
      for (int b : bgs) {
        if (f < 0 || b < 0) continue;
        const int p = pair_id(f, b);
        if (p >= 0 && (n == 0 || std::find(ps.begin(), ps.begin() + n, p) == ps.begin() + n)) at(ps, n++) = p;
      }
    return n;
  };
  while (remaining > 0) {
    // The colours are the same all through this pass: compatible cells change none.
    std::array<int, 4> ps{};
    const int np = compatible_pairs(ps);
    for (;;) {
      int pick = -1, pick_cost = 0;
      if (!nearest) {
        int pick_p = -1;
        for (int j = 0; j < np; ++j) {
          auto p = static_cast<size_t>(at(ps, j));
          while (head[p] < start[p + 1] && settled(cells[static_cast<size_t>(head[p])])) ++head[p];
          if (head[p] < start[p + 1] && (pick < 0 || cells[static_cast<size_t>(head[p])] < pick))
            pick = cells[static_cast<size_t>(head[p])], pick_p = static_cast<int>(p);
        }
        if (pick < 0) break;
        ++at(head, pick_p);
        write(pick);
        continue;
      }
      // Nearest: the cheapest cell to reach. Rows more than one up or three down cost at
      // least four bytes, so they are looked at only where nothing nearer is that cheap.
      auto scan = [&](int lo, int hi) {
        for (int j = 0; j < np; ++j) {
          auto p = static_cast<size_t>(at(ps, j));
          const int *b = cells + start[p], *e = cells + start[p + 1];
          for (auto it = std::lower_bound(b, e, lo); it != e && *it < hi; ++it) {
            if (settled(*it)) continue;
            if (pick >= 0 && move_floor(*it / kCols, *it % kCols) >= pick_cost) continue;
            int cost = write_cost(*it / kCols, *it % kCols);
            if (pick < 0 || cost < pick_cost) pick = *it, pick_cost = cost;
            if (cost == 0) return;
          }
        }
      };
      if (term_.row >= 0) scan((term_.row - 1) * kCols, (term_.row + 4) * kCols);
      if (pick < 0 || pick_cost > 4) {
        // Farther away every cell costs about the same: of each colour the cells right
        // after and before the cursor in screen order, then the first left of it.
        const int here = std::max(term_.row, 0) * kCols + std::max(term_.col, 0);
        for (int j = 0; j < np; ++j) {
          auto p = static_cast<size_t>(at(ps, j));
          const int *b = cells + start[p], *e = cells + start[p + 1];
          auto mid = std::lower_bound(b, e, here);
          auto consider = [&](const int* it) {
            if (pick >= 0 && move_floor(*it / kCols, *it % kCols) >= pick_cost) return;
            int cost = write_cost(*it / kCols, *it % kCols);
            if (pick < 0 || cost < pick_cost) pick = *it, pick_cost = cost;
          };
          auto after = mid;
          while (after != e && settled(*after)) ++after;
          if (after != e) consider(after);
          auto before = mid;
          while (before != b && settled(*(before - 1))) --before;
          if (before != b) consider(before - 1);
          auto first = b;
          while (first != e && settled(*first)) ++first;
          if (first != e) consider(first);
        }
      }
      if (pick < 0) break;
      write(pick);
    }
    if (remaining == 0) break;
    // The most common colours among the cells left (or any colour, by what its change and
    // the move to its nearest cell cost together); of those equally good, the one with the
    // first cell in screen order (or the nearest cell).
    int most = 0;
    for (int u = 0; u < n_used; ++u) most = std::max(most, at(left, at(used, u)));
    int first = -1, first_cost = 0;
    for (int u = 0; u < n_used && most > 0; ++u) {
      const int p = at(used, u);
      if (at(left, p) == 0 || (!nearest && at(left, p) != most)) continue;
      const int change = nearest ? change_bytes(pair_fg(p), pair_bg(p)) : 0;
      for (int j = at(head, p); j < start[static_cast<size_t>(p) + 1]; ++j) {
        int i = at(cells, j);
        if (settled(i)) continue;
        if (nearest && first >= 0 && change + move_floor(i / kCols, i % kCols) >= first_cost) continue;
        int cost = nearest ? change + best_move(i / kCols, i % kCols).len : i;
        if (first < 0 || cost < first_cost) first = i, first_cost = cost;
        if (!nearest) break;
      }
    }
    if (first >= 0) write(first);
  }
}

// Each next cell the one that costs least to reach and colour, whatever its colour: where a
// colour change is short (the 16-colour codes) the cursor stays in one area rather than
// crossing the screen once for each colour.
void CellWriter::write_cheapest(const std::vector<int>& todo, std::string& out) {
  std::vector<int> left(todo);
  while (!left.empty()) {
    size_t pick = 0;
    int pick_cost = -1;
    for (size_t j = 0; j < left.size();) {
      const auto i = static_cast<size_t>(left[j]);
      if ((*next_)[i] == term_.cells[i]) {  // written on the way
        left[j] = left.back();
        left.pop_back();
        continue;
      }
      const int r = left[j] / kCols, c = left[j] % kCols;
      const int change = change_bytes(fg_of((*next_)[i]), bg_of((*next_)[i]));
      if (pick_cost < 0 || change + move_floor(r, c) < pick_cost ||
          (change + move_floor(r, c) == pick_cost && left[j] < left[pick])) {
        int cost = change + write_cost(r, c);
        if (pick_cost < 0 || cost < pick_cost || (cost == pick_cost && left[j] < left[pick]))
          pick = j, pick_cost = cost;
      }
      ++j;
    }
    if (pick_cost < 0) break;
    const int i = left[pick];
    left[pick] = left.back();
    left.pop_back();
    go_and_write(i / kCols, i % kCols, out);
  }
}

}  // namespace pc::encoding
