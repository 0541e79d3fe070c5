#pragma once
// What changed since the last frame: video memory's rows (cells and 24-bit plane) compared
// with the last frame's, the keys of the rows that changed, the frame's number among those
// seen before, the one scroll that brings the terminal closest, and the cells left to write.
// Private to the encoder. Pure: no I/O.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/terminal/cell_key.h"
#include "platform/terminal/change_memo.h"
#include "platform/terminal/scroll_finder.h"

namespace pc {
class VideoMemory;
}

namespace pc::encoding {

class FrameChanges {
 public:
  // Forgets the last frame: every row is read anew at the next frame.
  void forget() { last_screen_.clear(); }

  // Reads a frame: next() then holds every row's keys (rows that did not change keep theirs).
  void read(const VideoMemory& screen, bool blink_on, const KeyRules& rules);
  const std::vector<Key>& next() const { return next_; }
  // The frame has blinking cells.
  bool has_blink() const { return has_blink_; }
  // The rows read anew this frame.
  const std::vector<int>& dirty_rows() const { return dirty_rows_; }

  // The memo's number for this frame's whole look (cells, 24-bit plane, blink phase where
  // something blinks, cursor). `shown`, the frame the terminal shows, where the look is
  // the same as the last frame's and force is false.
  int frame_number(ChangeMemo& memo, const VideoMemory& screen, bool blink_on, bool force, int shown);

  // The scroll that brings `shown` closest to this frame, where rows changed.
  std::optional<Scroll> scroll(std::span<const Key> shown, int rows) const;
  // The cells (row * 80 + column) that differ from `shown`: in the rows read anew, or in
  // every row where rows moved.
  std::vector<int> cells_to_write(std::span<const Key> shown, bool moved) const;

 private:
  enum : uint8_t { kRowUnknown, kRowSame, kRowChanged, kRowBlinks };
  // The last frame's video memory and 24-bit plane, so that rows left alone cost a
  // comparison only.
  std::vector<uint8_t> last_screen_;
  std::vector<uint64_t> last_rgb_;
  std::vector<uint8_t> last_row_rgb_;  // per row: the last frame had 24-bit entries in it
  std::vector<uint8_t> row_state_;     // per row, as of this frame
  std::vector<uint64_t> row_hash_;     // per row of last_screen_
  std::vector<int> dirty_rows_;
  std::vector<Key> next_;
  bool has_blink_ = false;
  bool last_blink_on_ = true;
  bool rgb_ = false;                 // this frame's 24-bit plane counts
  std::array<uint8_t, 20> extra_{};  // what besides the cells decided the last look
  std::vector<uint8_t> picture_;     // a frame's cells and 24-bit plane, for the memo
};

}  // namespace pc::encoding
