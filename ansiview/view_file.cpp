#include "ansiview/view_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "ansiview/console_text.h"
#include "platform/dos/files.h"
#include "platform/dos/line_reader.h"
#include "platform/dos/names.h"
#include "ansiview/render_ansi.h"
#include "ansiview/render_modern.h"

namespace glint {

namespace {

constexpr int kWindowBytes[2] = {3840, 9840};  // 24 rows; 61 1/2 rows in 43/50-line mode

void set_status(const std::string& name, const std::string& note, const std::optional<SauceRecord>& sauce) {
  std::string s = std::to_string(state.row_count) + " Lines \"" + name + "\"" + note;
  if (sauce) {
    // Whole fields in order, while they fit on the row.
    bool room = true;
    auto add = [&](const std::string& sep, const std::string& value) {
      if (value.empty() || !room) return;
      room = s.size() + sep.size() + value.size() <= 80;
      if (room) s += sep + value;
    };
    add("  ", sauce->title);
    add(" by ", sauce->author);
    add(" / ", sauce->group);
  }
  std::snprintf(state.status_text, sizeof state.status_text, "%s", s.c_str());
}

// The shown rows' cells that need 24-bit colours: 24-bit slots, and with iCE colours the
// blink bit as a bright background (taken out of the attribute, so nothing blinks).
void add_true_colour(pc::Machine& m) {
  auto& screen = m.screen;
  screen.true_colour.clear();
  const CellPicture source = view_cells();
  if (!source.slot && !source.ice) return;
  int first = state.window_offset / kRowBytes;
  for (int r = 1; r < screen.rows(); ++r) {
    int src_row = first + r - 1;
    if (src_row >= source.rows) break;
    for (int c = 0; c < 80; ++c) {
      int i = src_row * 80 + c;
      uint8_t a = source.cells[i * 2 + 1];
      int s = source.slot ? source.slot[i] : 0;
      bool bright_bg = source.ice && (a & 0x80);
      if (!s && !bright_bg) continue;
      CellColours k = cell_colours(source, i);
      screen.true_colour.push_back({r, c, k.fg_rgb, k.bg_rgb});
      if (bright_bg) screen.data()[(r * 80 + c) * 2 + 1] = static_cast<uint8_t>(a & 0x7F);
    }
  }
}

void draw_status(pc::Machine& m) {
  state.text_attr = 0x71;
  locate(m, 1, 1);
  write_text(m, std::string(80, ' '));
  locate(m, 1, 1);
  write_text(m, state.status_text);
  locate(m, 1, 1);
}

void show_window(pc::Machine& m) {
  std::memcpy(m.screen.data() + kRowBytes, view_cells().cells + state.window_offset, kWindowBytes[state.line_mode]);
  add_true_colour(m);
}

// The window must stay inside what is stored.
int hard_limit() { return (view_cells().rows * kRowBytes - kWindowBytes[state.line_mode]) / kRowBytes * kRowBytes; }

// Down and PgDn stop once the picture's last row is at the bottom of the shown window.
int scroll_limit() {
  int last = std::min(state.row_count, view_cells().rows - 1);
  int shown = state.line_mode ? 49 : 24;
  int top = std::max(0, last - (shown - 1));
  return std::min(top * kRowBytes, hard_limit());
}

void scroll_down(int bytes) {
  int limit = scroll_limit();
  state.window_offset = std::max(state.window_offset, std::min(state.window_offset + bytes, limit));
}

void toggle_line_mode(pc::Machine& m) {
  state.line_mode = 1 - state.line_mode;
  if (state.line_mode == 0) {
    m.screen.set_mode(25);
    draw_status(m);
  } else {
    m.screen.set_mode(50);
  }
  // The taller window may not reach past the end of the virtual screen.
  state.window_offset = std::min(state.window_offset, hard_limit());
}

[[noreturn]] void fail_open(pc::Machine& m) {
  write_text(m, "Error!");
  m.wait_char();
  throw pc::ProgramEnd{0};
}

}  // namespace

void load_stream(std::FILE* f, size_t limit) {
  std::memset(state.text_buffer, 0, sizeof state.text_buffer);
  state.text_count = 0;
  // Read in pieces so a huge file never sits in memory: only its first 60000 bytes of text count.
  char chunk[16384];
  size_t got;
  while (state.text_count < kTextBufferBytes && limit > 0 && (got = std::fread(chunk, 1, std::min(sizeof chunk, limit), f)) > 0) {
    limit -= got;
    std::string_view piece(chunk, got);
    std::string text = pc::dos::text_mode(std::string(piece), kTextBufferBytes - state.text_count);
    std::memcpy(state.text_buffer + state.text_count, text.data(), text.size());
    state.text_count = static_cast<uint16_t>(state.text_count + text.size());
    if (piece.find('\x1a') != std::string_view::npos) break;
  }
}

bool load_file(const std::string& name) {
  std::error_code ec;
  std::filesystem::path path = name;
  if (!std::filesystem::is_regular_file(path, ec)) {
    auto found = pc::dos::resolve(name);
    if (!found) return false;
    path = *found;
  }
  // Checked again on the open file: a FIFO or device put there meanwhile is never read.
  uint64_t size = 0;
  int fd = pc::dos::open_regular(path, size);
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return false;
  }
  // A record written without a Ctrl-Z in front of it is still not part of the picture.
  state.sauce = read_sauce_stream(f, size);
  size_t limit = state.sauce ? state.sauce->data_end : SIZE_MAX;
  if (state.modern_mode) load_modern_stream(f, limit);
  else load_stream(f, limit);
  std::fclose(f);
  return true;
}

CellPicture view_cells() {
  if (!state.modern_mode) return {state.virtual_screen, kVirtualRows, nullptr, nullptr, ice_colours_on()};
  return {state.modern.cells, kModernRows, state.modern.slot, state.modern.colours, ice_colours_on()};
}

bool ice_colours_on() {
  return state.force_ice || (state.modern_mode && (state.modern.ice || (state.sauce && state.sauce->ice())));
}

void load_modern_stream(std::FILE* f, size_t limit) {
  state.modern_count = 0;
  state.modern_cut = false;
  // Up to the Ctrl-Z that ends the picture, or the bound on memory.
  size_t got;
  while (state.modern_count < kModernTextBytes && state.modern_count < limit &&
         (got = std::fread(state.modern_text + state.modern_count, 1,
                           std::min<size_t>({65536, kModernTextBytes - state.modern_count, limit - state.modern_count}), f)) > 0) {
    const uint8_t* at = state.modern_text + state.modern_count;
    const void* z = std::memchr(at, 0x1A, got);
    state.modern_count += got;
    if (z) return;
  }
  if (state.modern_count == kModernTextBytes && state.modern_count < limit) state.modern_cut = std::fgetc(f) != EOF;
}

std::string render_loaded() {
  if (!state.modern_mode) {
    std::memset(state.virtual_screen, 0, sizeof state.virtual_screen);
    // Rows past the virtual screen are never shown, so they are not counted either.
    state.row_count = std::min(render_ansi(), kVirtualRows);
    return {};
  }
  state.modern.clear();
  render_modern(state.modern_text, state.modern_count, state.modern);
  state.row_count = state.modern.rows - 1;
  if (state.modern_cut) return " [cut at 4 MB]";
  if (state.modern.cut_rows) return " [cut at " + std::to_string(kModernRows) + " rows]";
  return {};
}

void show_loaded(pc::Machine& m, const std::string& name) {
  std::string note = render_loaded();
  set_status(name, note, state.sauce);
  draw_status(m);
  state.window_offset = 0;
  show_window(m);
  for (;;) {
    int code = m.wait_char();
    if (code == 0) code = m.wait_char();
    bool done = false;
    switch (code) {
      case pc::scan::kDown:
        scroll_down(kRowBytes);
        break;
      case pc::scan::kUp:
        if (state.window_offset > 0) state.window_offset -= kRowBytes;
        break;
      case pc::scan::kPgDn:
        scroll_down(10 * kRowBytes);
        break;
      case pc::scan::kPgUp:
        state.window_offset = state.window_offset <= 10 * kRowBytes ? 0 : state.window_offset - 10 * kRowBytes;
        break;
      case 'M':  // Right's scan code is 'M' too
      case 'm':
        toggle_line_mode(m);
        break;
      case pc::ascii::kEnter:
      case pc::ascii::kCtrlEnter:
      case pc::ascii::kEsc:
      case pc::ascii::kSpace:
        done = true;
        break;
      default:
        break;
    }
    show_window(m);
    if (done) break;
  }
  // The cells the next screen draws are the PC's again.
  m.screen.true_colour.clear();
}

void view_file(pc::Machine& m, const std::string& name) {
  if (!load_file(name)) fail_open(m);
  show_loaded(m, name);
}

}  // namespace glint
