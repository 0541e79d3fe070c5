// The console's ANSI driver: bytes written in pieces of any size, in 25- or 50-line mode.
// Input: one byte of mode and piece lengths, then the text.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/dos/ansi_console.h"
#include "fuzz/fuzz_support.h"
#include "testkit/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  pc::TestMachine t;
  if (data[0] & 0x80) t.m.screen.set_mode(50);
  size_t piece = (data[0] & 0x7F) + 1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  pc::dos::AnsiConsole con(t.m);
  for (size_t at = 0; at < text.size(); at += piece) {
    con.write(text.substr(at, std::min(piece, text.size() - at)));
    const pc::VideoMemory& s = t.m.screen;
    fuzz::check(s.cursor_row >= 0 && s.cursor_row < s.rows(), "cursor row");
    fuzz::check(s.cursor_col >= 0 && s.cursor_col < 80, "cursor column");
    fuzz::check(t.m.dos().console.pending.size() <= text.size(), "held sequence");
  }
  return 0;
}
