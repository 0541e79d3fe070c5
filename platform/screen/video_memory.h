#pragma once
// The PC's colour text screen memory: 32 KB, two bytes a cell (character, attribute),
// 160 bytes a row. Writes below the shown rows land in memory that is not shown, as on the PC.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pc {

class VideoMemory {
 public:
  static constexpr int kBytes = 32768;
  static constexpr int kColumns = 80;
  static constexpr int kRowBytes = 160;

  VideoMemory() { set_mode(25); }

  // Text mode of 25 or 50 shown rows (50 stands for the 43/50-line mode); clears the screen
  // as the BIOS did and homes the cursor.
  void set_mode(int rows);
  int rows() const { return rows_; }

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }

  // 0-based cell access on the shown screen (no checks beyond the 32 KB).
  uint8_t ch(int row, int col) const { return bytes_[index(row, col)]; }
  uint8_t attr(int row, int col) const { return bytes_[index(row, col) + 1]; }
  void put(int row, int col, uint8_t c, uint8_t a) {
    const size_t o = index(row, col);
    bytes_[o] = c;
    bytes_[o + 1] = a;
  }
  static int offset(int row, int col) { return (row * kColumns + col) * 2 & (kBytes - 1); }

  // Blank cells (0x20 in `a`) over the whole shown screen.
  void clear(uint8_t a = 0x07);

  // Cursor, 0-based, and its visibility.
  int cursor_row = 0;
  int cursor_col = 0;
  bool cursor_visible = true;

  // BIOS data area values the programs read.
  uint8_t crt_port_low() const { return 0xD4; }  // colour adapter at 3D4h
  int bios_columns() const { return kColumns; }

  // 24-bit colours of cells of the shown screen that a viewer wants rather than their
  // attribute's (the attribute stays as the fallback for terminals without them): a plane
  // beside the cells, which the terminal's encoder diffs and scrolls with them. Empty on the
  // PC's own path; a mode change or a clear empties it.
  struct TrueColourCell {
    int row, col;
    uint32_t fg, bg;  // 0xRRGGBB
    bool operator==(const TrueColourCell&) const = default;
  };
  class TrueColourPlane {
   public:
    static constexpr int kCells = 50 * kColumns;
    // A cell's entry: 0 where it has none, else kSet | fg << 32 | bg (0xRRGGBB each).
    static constexpr uint64_t kSet = 1ull << 63;
    void push_back(const TrueColourCell& c) { set(c.row, c.col, c.fg, c.bg); }
    void set(int row, int col, uint32_t fg, uint32_t bg) {
      if (row < 0 || row >= 50 || col < 0 || col >= kColumns) return;
      if (cells_.empty()) cells_.assign(kCells, 0);
      uint64_t& e = cells_[static_cast<size_t>(row * kColumns + col)];
      count_ += e == 0;
      e = kSet | static_cast<uint64_t>(fg & 0xFFFFFF) << 32 | (bg & 0xFFFFFF);
    }
    void clear() {
      if (count_ > 0) std::fill(cells_.begin(), cells_.end(), 0);
      count_ = 0;
    }
    bool empty() const { return count_ == 0; }
    size_t size() const { return count_; }
    uint64_t at(int row, int col) const {
      return cells_.empty() ? 0 : cells_[static_cast<size_t>(row * kColumns + col) % kCells];
    }
    // The entries of a row, 80 of them; nullptr while the plane has never had any.
    const uint64_t* row(int r) const { return cells_.empty() ? nullptr : cells_.data() + r * kColumns; }
    // The cells that have colours, in screen order.
    std::vector<TrueColourCell> cells() const;

   private:
    std::vector<uint64_t> cells_;  // 50 rows, made at the first colour
    size_t count_ = 0;
  };
  TrueColourPlane true_colour;

  // The text of one shown row as bytes (tests and debugging).
  std::string row_text(int row) const;

 private:
  // The offset as an index: the mask keeps it within the 32 KB, never negative.
  static size_t index(int row, int col) { return static_cast<size_t>(offset(row, col)); }
  std::array<uint8_t, kBytes> bytes_{};
  int rows_ = 25;
};

}  // namespace pc
