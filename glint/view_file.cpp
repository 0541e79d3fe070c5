#include "glint/view_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "glint/console_text.h"
#include "platform/dos/files.h"
#include "platform/dos/line_reader.h"
#include "platform/dos/names.h"
#include "glint/render_ansi.h"
#include "glint/render_modern.h"

namespace glint {

namespace {

constexpr int kWindowBytes[2] = {3840, 9840};  // 24 rows; 61 1/2 rows in 43/50-line mode
constexpr int kPanStep = 8;                    // columns a Left or Right moves a wide picture

// Rows of the picture the window shows below the status row: the modern mode keeps its
// status row in the 50-line mode too.
int window_rows() {
  return state.modern_mode ? (state.line_mode ? 49 : 24) : kWindowBytes[state.line_mode] / kRowBytes;
}
int max_pan() { return state.modern_mode ? std::max(0, state.modern.cols - 80) : 0; }

// Where the window is in the modern mode's picture: its rows, and its columns when the
// picture is wider than the screen.
std::string position_text(int first_row, int pan_col) {
  // Counted as the line figure is: rows past it are the blank row the cursor ended on.
  int first = first_row + 1;
  int total = state.row_count;
  std::string s = std::to_string(std::min(first, total)) + "-" +
                  std::to_string(std::min(first + window_rows() - 1, total)) + "/" + std::to_string(total);
  if (max_pan() > 0)
    s += "  col " + std::to_string(pan_col + 1) + "-" +
         std::to_string(std::min(pan_col + 80, state.modern.cols)) + "/" + std::to_string(state.modern.cols);
  return s;
}

void set_status(const std::string& name, const std::string& note, const std::optional<SauceRecord>& sauce) {
  std::string s = std::to_string(state.row_count) + " Lines \"" + name + "\"" + note;
  // The modern mode keeps room for the position at its widest.
  size_t width = state.modern_mode ? 80 - 2 - position_text(state.row_count, max_pan()).size() : 80;
  if (sauce) {
    // Whole fields in order, while they fit on the row.
    bool room = true;
    auto add = [&](const std::string& sep, const std::string& value) {
      if (value.empty() || !room) return;
      room = s.size() + sep.size() + value.size() <= width;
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
  int shown_cols = std::min(80, source.cols - state.pan_col);
  for (int r = 1; r < screen.rows(); ++r) {
    int src_row = first + r - 1;
    if (src_row >= source.rows) break;
    for (int c = 0; c < shown_cols; ++c) {
      int i = src_row * source.cols + state.pan_col + c;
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
  std::string s = state.status_text;
  if (state.modern_mode) {
    std::string pos = position_text(state.window_offset / kRowBytes, state.pan_col);
    s.resize(std::min(s.size(), 79 - pos.size()));
    s += std::string(80 - s.size() - pos.size(), ' ') + pos;
  }
  state.text_attr = 0x71;
  locate(m, 1, 1);
  write_text(m, std::string(80, ' '));
  locate(m, 1, 1);
  write_text(m, s);
  locate(m, 1, 1);
}

void show_window(pc::Machine& m) {
  if (!state.modern_mode) {
    std::memcpy(m.screen.data() + kRowBytes, view_cells().cells + state.window_offset,
                kWindowBytes[state.line_mode]);
  } else {
    // Row by row: a wide picture shows the 80 columns from the pan column.
    const ModernPicture& pic = state.modern;
    int first = state.window_offset / kRowBytes;
    int n = std::min(80, pic.cols - state.pan_col);
    for (int r = 1; r <= window_rows(); ++r) {
      uint8_t* to = m.screen.data() + r * kRowBytes;
      std::memset(to, 0, kRowBytes);
      int src = first + r - 1;
      if (src < kModernRows)
        std::memcpy(to, pic.cells + (static_cast<size_t>(src) * pic.cols + state.pan_col) * 2,
                    static_cast<size_t>(n) * 2);
    }
    draw_status(m);
  }
  add_true_colour(m);
}

// The window must stay inside what is stored.
int hard_limit() {
  if (state.modern_mode) return (kModernRows - window_rows()) * kRowBytes;
  return (view_cells().rows * kRowBytes - kWindowBytes[state.line_mode]) / kRowBytes * kRowBytes;
}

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
  while (state.text_count < kTextBufferBytes && limit > 0 &&
         (got = std::fread(chunk, 1, std::min(sizeof chunk, limit), f)) > 0) {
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
  if (state.modern_mode)
    load_modern_stream(f, limit);
  else
    load_stream(f, limit);
  std::fclose(f);
  return true;
}

CellPicture view_cells() {
  if (!state.modern_mode) return {state.virtual_screen, kVirtualRows, nullptr, nullptr, ice_colours_on()};
  return {state.modern.cells,   kModernRows,      state.modern.slot,
          state.modern.colours, ice_colours_on(), state.modern.cols};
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
         (got = std::fread(
              state.modern_text + state.modern_count, 1,
              std::min<size_t>({65536, kModernTextBytes - state.modern_count, limit - state.modern_count}),
              f)) > 0) {
    const uint8_t* at = state.modern_text + state.modern_count;
    const void* z = std::memchr(at, 0x1A, got);
    state.modern_count += got;
    if (z) return;
  }
  if (state.modern_count == kModernTextBytes && state.modern_count < limit)
    state.modern_cut = std::fgetc(f) != EOF;
}

std::string render_loaded() {
  if (!state.modern_mode) {
    std::memset(state.virtual_screen, 0, sizeof state.virtual_screen);
    // Rows past the virtual screen are never shown, so they are not counted either.
    state.row_count = std::min(render_ansi(), kVirtualRows);
    return {};
  }
  state.modern.clear();
  // The record's width says where the artist's rows end (80 columns without one).
  int width = state.sauce ? state.sauce->width() : 0;
  render_modern(state.modern_text, state.modern_count, state.modern, width > 0 ? width : 80);
  // A cut picture fills every row it has.
  state.row_count = state.modern.cut_rows ? kModernRows : state.modern.rows - 1;
  std::string note;
  if (state.modern_cut)
    note = " [cut at 4 MB]";
  else if (state.modern.cut_rows)
    note = " [cut at " + std::to_string(kModernRows) + " rows]";
  // Drawn in the PC's font all the same, but not silently.
  if (state.sauce && !sauce_font_available(state.sauce->font))
    note += " [font " + state.sauce->font + " not available]";
  return note;
}

void show_loaded(pc::Machine& m, const std::string& name) {
  std::string note = render_loaded();
  set_status(name, note, state.sauce);
  draw_status(m);
  state.window_offset = 0;
  state.pan_col = 0;
  show_window(m);
  for (;;) {
    int code = m.wait_char();
    bool extended = code == 0;
    if (extended) code = m.wait_char();
    bool done = false;
    // The modern mode's own keys; the PC viewer read only the scan code, so there Right is
    // the 'M' that switches the line mode.
    if (state.modern_mode && extended &&
        (code == pc::scan::kHome || code == pc::scan::kEnd || code == pc::scan::kLeft ||
         code == pc::scan::kRight)) {
      if (code == pc::scan::kHome) state.window_offset = 0;
      if (code == pc::scan::kEnd) state.window_offset = scroll_limit();
      if (code == pc::scan::kLeft) state.pan_col = std::max(0, state.pan_col - kPanStep);
      if (code == pc::scan::kRight) state.pan_col = std::min(max_pan(), state.pan_col + kPanStep);
      show_window(m);
      continue;
    }
    switch (code) {
      case pc::scan::kDown: scroll_down(kRowBytes); break;
      case pc::scan::kUp:
        if (state.window_offset > 0) state.window_offset -= kRowBytes;
        break;
      case pc::scan::kPgDn: scroll_down(10 * kRowBytes); break;
      case pc::scan::kPgUp:
        state.window_offset =
            state.window_offset <= 10 * kRowBytes ? 0 : state.window_offset - 10 * kRowBytes;
        break;
      case 'M':  // Right's scan code is 'M' too
      case 'm': toggle_line_mode(m); break;
      case pc::ascii::kEnter:
      case pc::ascii::kCtrlEnter:
      case pc::ascii::kEsc:
      case pc::ascii::kSpace: done = true; break;
      default: break;
    }
    show_window(m);
    if (done) break;
  }
  // The cells the next screen draws are the PC's again.
  m.screen.true_colour.clear();
}

void view_file(pc::Machine& m, const std::string& name, const std::string& path) {
  if (!load_file(path.empty() ? name : path)) fail_open(m);
  show_loaded(m, name);
}

}  // namespace glint
