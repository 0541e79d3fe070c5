#include "platform/terminal/frame_changes.h"

#include <cstring>

#include "platform/screen/video_memory.h"
#include "platform/terminal/lane_hash.h"

namespace pc::encoding {
namespace {

constexpr size_t kRowBytes = VideoMemory::kRowBytes;
constexpr size_t kRgbRowBytes = kCols * sizeof(uint64_t);

}  // namespace

void FrameChanges::read(const VideoMemory& screen, bool blink_on, const KeyRules& rules) {
  const auto rows = static_cast<size_t>(screen.rows());
  const KeyRules local = rules;  // not read again after each key is stored
  if (last_screen_.size() != rows * kRowBytes) {
    last_screen_.assign(rows * kRowBytes, 0);
    last_rgb_.assign(rows * kCols, 0);
    last_row_rgb_.assign(rows, 0);
    row_state_.assign(rows, kRowUnknown);
    row_hash_.assign(rows, 0);
  }
  // The 24-bit plane counts where it shows; a row's entries are compared with its cells.
  const VideoMemory::TrueColourPlane& plane = screen.true_colour;
  rgb_ = rules.rgb && !plane.empty();
  static const std::array<uint64_t, kCols> kNoRgb{};
  next_.resize(rows * kCols);
  has_blink_ = false;
  dirty_rows_.clear();
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* now = screen.data() + VideoMemory::offset(static_cast<int>(r), 0);
    const uint64_t* now_rgb = rgb_ ? plane.row(static_cast<int>(r)) : kNoRgb.data();
    uint8_t* last = &last_screen_[r * kRowBytes];
    uint64_t* last_rgb = &last_rgb_[r * kCols];
    // Rows without 24-bit entries now and then compare their cells only.
    const bool with_rgb = rgb_ || last_row_rgb_[r];
    uint8_t& state = row_state_[r];
    bool blinks = state == kRowBlinks;
    if (state != kRowUnknown && std::memcmp(now, last, kRowBytes) == 0 &&
        (!with_rgb || std::memcmp(now_rgb, last_rgb, kRgbRowBytes) == 0) &&
        !(blinks && blink_on != last_blink_on_)) {
      has_blink_ |= blinks;
      state = blinks ? kRowBlinks : kRowSame;
      continue;
    }
    std::memcpy(last, now, kRowBytes);
    if (with_rgb) std::memcpy(last_rgb, now_rgb, kRgbRowBytes);
    last_row_rgb_[r] = rgb_;
    uint64_t h = lane_hash({now, kRowBytes}, r);
    if (rgb_) h ^= lane_hash({reinterpret_cast<const uint8_t*>(now_rgb), kRgbRowBytes}, h);
    row_hash_[r] = h;
    blinks = false;
    Key* keys = &next_[r * kCols];
    // Apart, so that the loop of the PC's own cells never looks at a plane.
    auto keys_of = [&](auto rgb_at) {
      for (size_t c = 0; c < kCols; ++c) {
        const uint8_t a = now[2 * c + 1];
        blinks |= (a & 0x80) != 0;
        keys[c] = local.key_of(now[2 * c], a, blink_on, rgb_at(c));
      }
    };
    if (rgb_)
      keys_of([&](size_t c) { return now_rgb[c]; });
    else
      keys_of([](size_t) { return uint64_t{0}; });
    has_blink_ |= blinks;
    state = blinks ? kRowBlinks : kRowChanged;
    dirty_rows_.push_back(static_cast<int>(r));
  }
  last_blink_on_ = blink_on;
}

int FrameChanges::frame_number(ChangeMemo& memo, const VideoMemory& screen, bool blink_on, bool force,
                               int shown) {
  const int rows = screen.rows();
  // The frame's whole look: its cells, the blink phase where something blinks, the cursor
  // (a hidden cursor's place does not show). A look like the last one is the shown frame.
  std::array<uint8_t, 20> extra{};
  const bool cursor = cursor_shows(screen);
  const int vs[5] = {has_blink_ && blink_on, cursor, cursor ? screen.cursor_row : 0,
                     cursor ? screen.cursor_col : 0, rows};
  std::memcpy(extra.data(), vs, sizeof vs);
  if (!force && dirty_rows_.empty() && extra == extra_ && shown >= 0) return shown;
  extra_ = extra;
  uint64_t hash = lane_hash(extra);
  for (uint64_t h : row_hash_) hash = (hash ^ h) * 1099511628211ull;
  std::span<const uint8_t> cells{screen.data(), static_cast<size_t>(rows) * kRowBytes};
  if (rgb_) {
    // The picture with its 24-bit plane.
    picture_.assign(cells.begin(), cells.end());
    const auto* p = reinterpret_cast<const uint8_t*>(screen.true_colour.row(0));
    picture_.insert(picture_.end(), p, p + static_cast<size_t>(rows) * kRgbRowBytes);
    cells = picture_;
  }
  return memo.frame(hash, cells, extra);
}

std::optional<Scroll> FrameChanges::scroll(std::span<const Key> shown, int rows) const {
  if (dirty_rows_.size() < 2) return std::nullopt;
  return find_scroll(next_, shown, rows);
}

std::vector<int> FrameChanges::cells_to_write(std::span<const Key> shown, bool moved) const {
  std::vector<int> todo;
  for (size_t r = 0; r < row_state_.size(); ++r) {
    // A row the last frame left as it is now shows what it should, unless rows moved.
    if (!moved && row_state_[r] == kRowSame) continue;
    for (size_t i = r * kCols; i < (r + 1) * kCols; ++i)
      if (next_[i] != shown[i]) todo.push_back(static_cast<int>(i));
  }
  return todo;
}

}  // namespace pc::encoding
