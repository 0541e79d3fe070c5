#pragma once
// The ANSI interpreter: one pass over the loaded text into an off-screen 400-row screen.
// Both buffers are fixed and static; nothing here allocates.
#include <cstdint>

namespace glint {

constexpr int kTextBufferBytes = 60000;
constexpr int kVirtualScreenBytes = 64000;
constexpr int kVirtualRows = 400;
constexpr int kRowBytes = 160;

// The loaded file and the count of its bytes.
extern uint8_t text_buffer[kTextBufferBytes];
extern uint16_t text_count;
// 400 rows of 80 cells, character then attribute; row 0 is the picture's first row.
extern uint8_t virtual_screen[kVirtualScreenBytes];

struct Position {
  int col = 0;
  int row = 0;
};
// Where the last render left the cursor, and the save/restore slot. The slot lives for the
// whole run: a restore without a save in the same file returns to an earlier file's save.
extern Position cursor;
extern Position saved_position;

// Interprets text_buffer[0, text_count) into virtual_screen (which the caller has zeroed)
// and returns the largest cursor row reached. Characters on rows outside 0-399 are dropped.
int render_ansi();

}  // namespace glint
