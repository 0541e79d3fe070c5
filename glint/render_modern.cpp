/*
 * Draws ANSI text into a tall picture by giving the DOS layer's interpreter a surface that is a
 * 25-row window onto it. The interpreter addresses rows within the window, and PictureSurface adds
 * the window's top to reach picture rows. Scrolling moves the window down, so rows that leave it
 * stay in the picture. render_modern() cuts the text at Ctrl-Z, runs the interpreter, and then
 * collects the row counts and the iCE flag.
 */
#include "glint/render_modern.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos/ansi_state.h"

namespace glint {
namespace {

using pc::dos::AnsiPen;

constexpr int kScreenRows = 25;

// The 25-row page at the bottom of the picture drawn so far: scrolling adds a row below.
class PictureSurface : public pc::dos::AnsiSurface {
 public:
  // Takes the column count at construction, so pic.cols must already hold its final value.
  explicit PictureSurface(ModernPicture& pic) : pic_(pic), cols_(pic.cols) {}

  int top() const { return top_; }
  int drawn() const { return drawn_; }

  int rows() const override { return kScreenRows; }
  int cols() const override { return cols_; }
  void put(int row, int col, uint8_t ch, const AnsiPen& pen) override {
    set(top_ + row, col, ch, pen);
    // Counts rows that received a character through put(). Blanks, erases and copied cells do not
    // raise it.
    drawn_ = std::max(drawn_, top_ + row + 1);
  }
  void blank(int row, int col, const AnsiPen& pen) override { set(top_ + row, col, ' ', pen); }
  void copy_cell(int row, int from, int to) override {
    copy((top_ + row) * cols_ + from, (top_ + row) * cols_ + to);
  }
  void copy_row(int from, int to) override {
    for (int c = 0; c < cols_; ++c) copy((top_ + from) * cols_ + c, (top_ + to) * cols_ + c);
  }
  bool scroll(const AnsiPen* blank) override {
    // The window already touches the picture's last row. The refusal is recorded in cut_rows and
    // the window stays where it is.
    if (top_ + kScreenRows >= kModernRows) {
      pic_.cut_rows = true;
      return false;
    }
    ++top_;
    // With a null pen the new row keeps what the caller's clear left there.
    if (blank)
      for (int c = 0; c < cols_; ++c) set(top_ + kScreenRows - 1, c, ' ', *blank);
    return true;
  }
  void erase_page(const AnsiPen& pen) override {
    for (int r = top_; r < top_ + kScreenRows; ++r)
      for (int c = 0; c < cols_; ++c) set(r, c, ' ', pen);
  }

 private:
  // The colour slot of the pen's 24-bit colours: a new one each time they change.
  uint16_t slot(const AnsiPen& pen) {
    if (!pen.has_rgb()) return 0;
    // Remembers just the latest pair, so text alternating between two pairs takes a new slot at
    // each change.
    if (slot_ && pen.fg == fg_ && pen.bg == bg_) return slot_;
    fg_ = pen.fg;
    bg_ = pen.bg;
    slot_ = 0;
    // Once the table is full, further pairs get slot 0, the same as a pen without 24-bit colours,
    // and the cell keeps its palette attribute.
    if (pic_.colour_count < kColourSlots) {
      slot_ = static_cast<uint16_t>(pic_.colour_count++);
      pic_.colours[slot_] = {fg_, bg_};
    }
    return slot_;
  }

  // Takes a picture row, not a window row; callers add top_ first.
  void set(int row, int col, uint8_t ch, const AnsiPen& pen) {
    int i = row * cols_ + col;
    pic_.cells[i * 2] = ch;
    pic_.cells[i * 2 + 1] = pen.attr;
    pic_.slot[i] = slot(pen);
  }

  void copy(int from, int to) {
    pic_.cells[to * 2] = pic_.cells[from * 2];
    pic_.cells[to * 2 + 1] = pic_.cells[from * 2 + 1];
    pic_.slot[to] = pic_.slot[from];
  }

  ModernPicture& pic_;
  const int cols_;
  int top_ = 0, drawn_ = 0;
  uint32_t fg_ = kNoRgb, bg_ = kNoRgb;
  uint16_t slot_ = 0;
};

}  // namespace

void render_modern(const uint8_t* text, size_t n, ModernPicture& pic, int cols) {
  pic.cols = std::clamp(cols, 1, kModernMaxCols);
  const void* eof = std::memchr(text, 0x1A, n);
  if (eof) n = static_cast<size_t>(static_cast<const uint8_t*>(eof) - text);
  PictureSurface surface(pic);
  pc::dos::AnsiState state(surface, pc::dos::kArtFileProfile);
  std::string pending;
  state.write(std::string_view(reinterpret_cast<const char*>(text), n), pending);
  // The deepest row is relative to the window. Thirty line feeds scroll six times, so 6 + 24 + 1
  // gives 31 rows.
  pic.rows = std::min(surface.top() + state.deepest + 1, kModernRows);
  pic.ice = state.ice;
  pic.drawn_rows = surface.drawn();
}

}  // namespace glint
