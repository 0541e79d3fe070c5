#pragma once
// Everything glint keeps for the whole run, in one fixed static object: the loaded file,
// the virtual screen, the interpreter's saved position, the view's line mode and window,
// the menu's entries, the console's text attribute, and the modern mode's file and picture.
// Its buffers are fixed; tests start from a clean program with one reset().
#include <cstddef>
#include <cstdint>

#include <optional>

#include "glint/modern_picture.h"
#include "glint/sauce.h"

namespace glint {

constexpr int kTextBufferBytes = 60000;
constexpr int kVirtualScreenBytes = 64000;
constexpr int kVirtualRows = 400;
constexpr int kRowBytes = 160;
constexpr size_t kModernTextBytes = 4u << 20;

struct Position {
  int col = 0;
  int row = 0;
};

struct MenuEntry {
  char name[14 + 1];
  char description[39 + 1];  // the separating blank(s), the text and the line feed
};
constexpr int kMaxMenuEntries = 100;

struct GlintState {
  // The loaded file and the count of its bytes.
  uint8_t text_buffer[kTextBufferBytes];
  uint16_t text_count = 0;
  // 400 rows of 80 cells, character then attribute; row 0 is the picture's first row.
  uint8_t virtual_screen[kVirtualScreenBytes];
  // Where the last render left the cursor, and the save/restore slot. The slot lives for the
  // whole run: a restore without a save in the same file returns to an earlier file's save.
  Position cursor;
  Position saved_position;

  // 0: 80x25; 1: the 43/50-line screen. A wildcard run carries it from file to file; the
  // menu sets it back to 0 after each view.
  int line_mode = 0;
  // Byte offset of the window's top row in the virtual screen during the current view (in
  // the modern mode, the top row times 160 whatever the picture's width).
  int window_offset = 0;
  // The modern mode's first shown column of a picture wider than the screen.
  int pan_col = 0;
  // The line figure of the status line: the last row the picture reached, for this view.
  int row_count = 0;
  char status_text[128];  // longer names are cut at the row's end anyway

  MenuEntry menu_entries[kMaxMenuEntries];
  int menu_count = 0;

  // The console's current text attribute (light grey on black when the program starts).
  uint8_t text_attr = 0x07;

  // How files are shown, from the command line: the modern interpreter and the whole file;
  // iCE colours (the blink bit as bright background) whatever the file says.
  bool modern_mode = false;
  bool force_ice = false;
  // The loaded file's metadata record, if it has one.
  std::optional<SauceRecord> sauce;

  // The modern mode: the whole file (up to a bound) and its picture. Only the pages a file
  // uses are ever touched.
  uint8_t modern_text[kModernTextBytes];
  size_t modern_count = 0;
  bool modern_cut = false;  // the file was longer than modern_text
  ModernPicture modern;

  // Defined apart, so the program's start sets only the scalars: the megabytes of buffers
  // stay zero pages that are never touched until a file uses them.
  GlintState();

  // Back to the state the program starts in.
  void reset();
};

extern GlintState state;

}  // namespace glint
