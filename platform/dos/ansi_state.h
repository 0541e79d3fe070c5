#pragma once
// What ANSI text does to a page of cells: the cursor, its moves, erasing, scrolling and the
// pen, read from the parser's callbacks. Where the rules of two readers differ (the DOS
// console's driver, glint's modern mode) the difference is a profile, data rather than code.
// The cells themselves are the surface's: video memory, or a picture as tall as a file.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/ansi_parser.h"
#include "platform/dos/ansi_pen.h"

namespace pc::dos {

struct AnsiProfile {
  AnsiSyntax syntax = AnsiSyntax::kDos;
  SgrRules sgr;
  bool ice_switch = false;      // ESC[?33h / ESC[?33l switch iCE colours
  bool rgb_t = false;           // ESC[0;R;G;Bt background, ESC[1;R;G;Bt foreground
  bool lf_returns = false;      // LF is CR LF, as art saved with Unix line ends means it
  bool new_rows_in_pen = true;  // a row scrolled in is blanks in the pen without blink
  bool extended_csi = false;    // G d E F X P @ L M b, and J by its parameter
};

// The console driver of DOS: wrap at column 80, J clears everything and homes.
inline constexpr AnsiProfile kDosConsoleProfile{};

// The console's rules as today's art files take them (glint's modern mode): iCE colours,
// 24-bit and 256 colours, the sequences of today's editors, LF as a new line, new rows black.
inline constexpr AnsiProfile kArtFileProfile{
    .syntax = AnsiSyntax::kEcma,
    .sgr = {.rgb = true, .extended = true},
    .ice_switch = true,
    .rgb_t = true,
    .lf_returns = true,
    .new_rows_in_pen = false,
    .extended_csi = true,
};

// The page the cursor moves on. Rows and columns are the page's, 0-based.
class AnsiSurface {
 public:
  virtual ~AnsiSurface() = default;
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  virtual void put(int row, int col, uint8_t ch, const AnsiPen& pen) = 0;  // a character drawn
  virtual void blank(int row, int col, const AnsiPen& pen) = 0;            // a cell erased
  virtual void copy_cell(int row, int from_col, int to_col) = 0;
  virtual void copy_row(int from_row, int to_row) = 0;
  // The page moves up a row; the new bottom row is blanks in `blank`, or as the surface
  // keeps new rows when null. False when there is no room: the text ends there.
  virtual bool scroll(const AnsiPen* blank) = 0;
  // Every cell of the page blank in `pen`.
  virtual void erase_page(const AnsiPen& pen) = 0;
};

class AnsiState : public AnsiParserCallbacks {
 public:
  AnsiState(AnsiSurface& surface, const AnsiProfile& profile) : s_(surface), profile_(profile) {}

  void write(std::string_view bytes, std::string& pending) {
    parse_ansi(bytes, profile_.syntax, pending, *this);
  }

  AnsiPen pen;
  int row = 0, col = 0;
  int saved_row = 0, saved_col = 0;
  bool wrap = true;
  bool ice = false;
  int deepest = 0;  // the lowest row of the page the cursor has been on

  void text(uint8_t c) override { put(c); }
  void control(uint8_t c) override;
  void csi(std::string_view params, std::string_view intermediates, uint8_t final) override;
  bool stopped() const override { return stopped_; }

 private:
  void put(uint8_t c);
  void line_feed();
  void blank(int r, int from, int to);  // columns [from, to) of row r
  void erase_display(int mode);
  void reach() {
    if (row > deepest) deepest = row;
  }

  AnsiSurface& s_;
  const AnsiProfile& profile_;
  bool stopped_ = false;
  uint8_t last_ = ' ';  // the last character drawn, for REP
};

}  // namespace pc::dos
