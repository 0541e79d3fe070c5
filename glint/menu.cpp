/*
 * Turns the text of glint.dat into records in the shared state and lets the user scroll them under
 * a fixed bar. run_menu reads the list once, then loops: draw the list over the background
 * picture, wait for a key, act on it, and restore 25 lines and the picture for the next pass.
 * Leaving the loop shows the usage text and throws ProgramEnd, so control does not return to the
 * caller.
 */
#include "glint/menu.h"

#include <algorithm>
#include <cstring>

#include "glint/console_text.h"
#include "platform/dos/line_reader.h"
#include "glint/menu_picture.h"
#include "glint/usage.h"
#include "glint/view_file.h"

namespace glint {

namespace {

constexpr size_t kMenuFileLimit = 1 << 20;  // far beyond any real menu
constexpr int kSelectedRow = 17;

void copy_cut(char* field, size_t size, const std::string& text, size_t from, size_t to) {
  // One byte is kept for the terminator, so a 15-byte field holds 14 characters of a longer word.
  size_t n = std::min(to - from, size - 1);
  std::memcpy(field, text.data() + from, n);
  field[n] = 0;
}

void show_picture(pc::Machine& m) { std::memcpy(m.screen.data(), menu_picture.data(), menu_picture.size()); }

// Writes at most `room` bytes of s at 1-based (row, col), stopping at a line feed, which
// only moves the cursor to the next row.
void write_field(pc::Machine& m, int row, int col, const char* s, size_t room) {
  locate(m, row, col);
  const char* lf = std::strchr(s, '\n');
  size_t len = lf ? static_cast<size_t>(lf - s) : std::strlen(s);
  write_text(m, std::string_view(s, std::min(len, room)));
  if (lf) locate(m, row + 1, 1);
}

void draw_list(pc::Machine& m, int selection) {
  state.text_attr = 0x0F;
  for (int k = 0; k < 10; ++k) {
    int row = 12 + k;
    // The selected entry lands on k = 5, row 17, and the list scrolls past it; with selection 0,
    // rows 12 to 16 get indexes -5 to -1 and stay blank.
    int index = selection - 5 + k;
    locate(m, row, 17);
    write_text(m, "            ");
    locate(m, row, 33);
    write_text(m, "                                ");
    if (index >= 0 && index < state.menu_count) {
      // Names and descriptions stay inside their boxes (columns 17-28 and 32-64).
      write_field(m, row, 17, state.menu_entries[index].name, 12);
      write_field(m, row, 32, state.menu_entries[index].description, 33);
    }
  }
  uint8_t* bar = m.screen.data() + (kSelectedRow - 1) * 160;
  for (int c = 16; c <= 29; ++c) bar[(c - 1) * 2 + 1] = 0x4F;
  for (int c = 31; c <= 65; ++c) bar[(c - 1) * 2 + 1] = 0x4F;
}

}  // namespace

void read_menu(const std::string& t) {
  state.menu_count = 0;
  size_t i = 0, n = t.size();
  while (state.menu_count < kMaxMenuEntries) {
    while (i < n && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n')) ++i;
    if (i >= n) break;
    size_t word = i;
    while (i < n && t[i] != ' ' && t[i] != '\t' && t[i] != '\n') ++i;
    size_t word_end = i;
    while (i < n && t[i] != '\n') ++i;
    if (i < n) ++i;  // the description keeps its line feed
    // Only the first character counts, so a name starting with a star also ends the list.
    if (t[word] == '*') break;
    MenuEntry& e = state.menu_entries[state.menu_count++];
    copy_cut(e.name, sizeof e.name, t, word, word_end);
    copy_cut(e.description, sizeof e.description, t, word_end, i);
  }
}

void run_menu(pc::Machine& m) {
  read_menu(pc::dos::read_text_file("glint.dat", kMenuFileLimit));
  show_picture(m);
  int selection = 0;
  // This is -1 for an empty list, which keeps Down from moving the selection.
  int last = state.menu_count - 1;
  for (bool leave = false; !leave;) {
    draw_list(m, selection);
    int code = m.wait_char();
    if (code == pc::ascii::kEsc) {
      leave = true;
    } else if (code == pc::scan::kDown) {
      if (selection < last) ++selection;
    } else if (code == pc::scan::kUp) {
      if (selection > 0) --selection;
    } else if (code == pc::ascii::kEnter) {
      if (state.menu_count > 0) view_file(m, state.menu_entries[selection].name);
    }
    state.line_mode = 0;
    // The picture is 4000 bytes, exactly 25 rows of 80 cells, so a 50-line mode left by view_file
    // has to go before it is copied.
    if (m.screen.rows() != 25) m.screen.set_mode(25);
    show_picture(m);
  }
  m.screen.set_mode(25);
  show_usage(m);
  throw pc::ProgramEnd{0};
}

}  // namespace glint
