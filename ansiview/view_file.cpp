#include "view_file.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "console_text.h"
#include "dos/files.h"
#include "dos/line_reader.h"
#include "dos/names.h"
#include "render_ansi.h"

namespace glint {

int line_mode = 0;
int window_offset = 0;

namespace {

constexpr int kWindowBytes[2] = {3840, 9840};  // 24 rows; 61 1/2 rows in 43/50-line mode

// The line figure of the status line: the last row the picture reached, for this view.
int row_count = 0;
char status_text[128];  // longer names are cut at the row's end anyway

void set_status(const std::string& name) {
  std::snprintf(status_text, sizeof status_text, "%d Lines \"%s\"", row_count, name.c_str());
}

void draw_status(pc::Machine& m) {
  text_attr = 0x71;
  locate(m, 1, 1);
  write_text(m, std::string(80, ' '));
  locate(m, 1, 1);
  write_text(m, status_text);
  locate(m, 1, 1);
}

void show_window(pc::Machine& m) {
  std::memcpy(m.screen.data() + kRowBytes, virtual_screen + window_offset, kWindowBytes[line_mode]);
}

// The window must stay inside the virtual screen.
int hard_limit() { return (kVirtualScreenBytes - kWindowBytes[line_mode]) / kRowBytes * kRowBytes; }

// Down and PgDn stop once the picture's last row is at the bottom of the shown window.
int scroll_limit() {
  int last = std::min(row_count, kVirtualRows - 1);
  int shown = line_mode ? 49 : 24;
  int top = std::max(0, last - (shown - 1));
  return std::min(top * kRowBytes, hard_limit());
}

void scroll_down(int bytes) {
  int limit = scroll_limit();
  window_offset = std::max(window_offset, std::min(window_offset + bytes, limit));
}

void toggle_line_mode(pc::Machine& m) {
  line_mode = 1 - line_mode;
  if (line_mode == 0) {
    m.screen.set_mode(25);
    draw_status(m);
  } else {
    m.screen.set_mode(50);
  }
  // The taller window may not reach past the end of the virtual screen.
  window_offset = std::min(window_offset, hard_limit());
}

[[noreturn]] void fail_open(pc::Machine& m) {
  write_text(m, "Error!");
  m.wait_char();
  throw pc::ProgramEnd{0};
}

}  // namespace

void load_stream(std::FILE* f) {
  std::memset(text_buffer, 0, sizeof text_buffer);
  text_count = 0;
  // Read in pieces so a huge file never sits in memory: only its first 60000 bytes of text count.
  char chunk[16384];
  size_t got;
  while (text_count < kTextBufferBytes && (got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    std::string_view piece(chunk, got);
    std::string text = pc::dos::text_mode(std::string(piece), kTextBufferBytes - text_count);
    std::memcpy(text_buffer + text_count, text.data(), text.size());
    text_count = static_cast<uint16_t>(text_count + text.size());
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
  load_stream(f);
  std::fclose(f);
  return true;
}

void show_loaded(pc::Machine& m, const std::string& name) {
  std::memset(virtual_screen, 0, sizeof virtual_screen);
  // Rows past the virtual screen are never shown, so they are not counted either.
  row_count = std::min(render_ansi(), kVirtualRows);
  set_status(name);
  draw_status(m);
  window_offset = 0;
  show_window(m);
  for (;;) {
    int code = m.wait_char();
    if (code == 0) code = m.wait_char();
    bool done = false;
    switch (code) {
      case 0x50:
        scroll_down(kRowBytes);
        break;
      case 0x48:
        if (window_offset > 0) window_offset -= kRowBytes;
        break;
      case 0x51:
        scroll_down(10 * kRowBytes);
        break;
      case 0x49:
        window_offset = window_offset <= 10 * kRowBytes ? 0 : window_offset - 10 * kRowBytes;
        break;
      case 0x4D:
      case 0x6D:
        toggle_line_mode(m);
        break;
      case 0x0D:
      case 0x0A:
      case 0x1B:
      case 0x20:
        done = true;
        break;
      default:
        break;
    }
    show_window(m);
    if (done) return;
  }
}

void view_file(pc::Machine& m, const std::string& name) {
  if (!load_file(name)) fail_open(m);
  show_loaded(m, name);
}

}  // namespace glint
