#pragma once
// The terminal the window shows: libvterm's screen, with the VGA palette and default colours,
// each cell turned into what the VGA draws (a code page 437 glyph, bold as bright), the rows
// that changed, the answers the terminal owes the program and its requests to resize.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vga_term/cell_row.h"

struct VTerm;
struct VTermScreen;

namespace qwin {

class TermModel {
 public:
  // Sizes a program may ask for with CSI 8;rows;cols t.
  static constexpr int kMaxRows = 100, kMaxCols = 240;

  TermModel(int rows, int cols);
  ~TermModel();
  TermModel(const TermModel&) = delete;
  TermModel& operator=(const TermModel&) = delete;

  void feed(std::string_view bytes);
  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  Cell cell(int row, int col) const;
  // The rows that changed since the last call (their flags are cleared).
  std::vector<bool> take_dirty();
  void mark_all_dirty();

  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  bool alt_screen() const { return alt_screen_; }

  // Bytes the terminal sends back (device attributes, cursor reports), then cleared.
  std::string take_replies();
  // The size the program asked for since the last call, if it did.
  std::optional<std::pair<int, int>> take_resize_request();

  // Called by libvterm's callbacks.
  void on_damage(int start_row, int end_row);
  void on_cursor(int row, int col);
  void on_prop(int prop, bool flag);
  void on_reply(const char* bytes, size_t len);
  void on_csi(const long* args, int argc, char command, bool plain);

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  int rows_, cols_;
  std::vector<bool> dirty_;
  int cursor_row_ = 0, cursor_col_ = 0;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  std::string replies_;
  std::optional<std::pair<int, int>> resize_request_;
};

}  // namespace qwin
