/*
 * Turns a byte stream into cells and cursor moves in video memory. write sends each byte one of
 * three ways: into the pending escape sequence, to a control-code action, or to put as a glyph. A
 * final byte hands the collected sequence to sequence(), which moves the cursor, erases or changes
 * the console state. The cursor belongs to the screen and the rest to ConsoleState, so nothing is
 * kept in the object itself.
 */
#include "platform/dos/ansi_console.h"

#include <algorithm>
#include <vector>

#include "platform/machine.h"

namespace pc::dos {

namespace {

constexpr int kCols = VideoMemory::kColumns;
// ANSI counts red as 1 and blue as 4, while the attribute byte has blue in bit 0 and red in bit 2,
// so 31 becomes 4.
constexpr uint8_t kColourOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Longer sequences are not the console's; they are dropped rather than buffered without end.
constexpr size_t kMaxSequence = 64;

// The result has at least one entry, so n[0] can be read unchecked. Empty fields count as 0: ";12"
// gives 0 and 12. The cap keeps a long run of digits from overflowing.
std::vector<int> numbers(const std::string& params) {
  std::vector<int> out;
  int v = 0;
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      v = std::min(v * 10 + (c - '0'), 9999);
    } else if (c == ';') {
      out.push_back(v);
      v = 0;
    }
  }
  out.push_back(v);
  return out;
}

}  // namespace

AnsiConsole::AnsiConsole(Machine& m) : AnsiConsole(m.screen, m.dos().console) {}

void AnsiConsole::write(std::string_view bytes) {
  // Other code can move this cursor, and put uses it as a cell position unchecked.
  screen_.cursor_row = std::clamp(screen_.cursor_row, 0, screen_.rows() - 1);
  screen_.cursor_col = std::clamp(screen_.cursor_col, 0, kCols - 1);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    std::string& p = st_.pending;
    if (!p.empty()) {
      // One byte pending means ESC alone; more means "ESC [" and its parameters so far.
      if (p.size() == 1) {
        if (c == '[') {
          p += '[';
          continue;
        }
        p.clear();  // ESC without "[": dropped, the byte shows as usual
      } else if ((c >= '0' && c <= '9') || c == ';' || c == '=' || c == '?') {
        p += static_cast<char>(c);
        if (p.size() > kMaxSequence) p.clear();
        continue;
      } else {
        std::string body;
        // Empties the pending text, so the next byte starts afresh; "ESC [32m" arrives in
        // sequence() as "32m".
        body.swap(p);
        body.erase(0, 2);
        body += static_cast<char>(c);
        sequence(body);
        continue;
      }
    }
    switch (c) {
      case 0x1B:
        p.push_back(static_cast<char>(0x1B));  // p is empty here
        break;
      case '\r':
        screen_.cursor_col = 0;
        break;
      case '\n':
        line_feed();
        break;
      case '\b':
        if (screen_.cursor_col > 0) --screen_.cursor_col;
        break;
      case '\t':
        // With wrap off the cursor sticks at column 80, where no tab stop follows.
        for (int from = screen_.cursor_col;; from = screen_.cursor_col) {
          put(' ');
          if (screen_.cursor_col % 8 == 0 || screen_.cursor_col == from) break;
        }
        break;
      case 0x07:
        break;
      default:
        put(c);
    }
  }
}

void AnsiConsole::put(unsigned char c) {
  screen_.put(screen_.cursor_row, screen_.cursor_col, c, st_.attr);
  // The wrap comes with the 80th character, not the 81st, so filling the last cell of the bottom
  // row scrolls at once.
  if (++screen_.cursor_col < kCols) return;
  if (st_.wrap) {
    screen_.cursor_col = 0;
    line_feed();
  } else {
    screen_.cursor_col = kCols - 1;
  }
}

void AnsiConsole::line_feed() {
  int rows = screen_.rows();
  if (screen_.cursor_row + 1 < rows) {
    ++screen_.cursor_row;
    return;
  }
  uint8_t* d = screen_.data();
  // Copying forwards is right for this overlap, as the destination lies one row before the source.
  std::copy(d + VideoMemory::kRowBytes, d + rows * VideoMemory::kRowBytes, d);
  uint8_t blank = st_.attr & 0x7F;
  for (int c = 0; c < kCols; ++c) screen_.put(rows - 1, c, ' ', blank);
}

void AnsiConsole::sequence(const std::string& body) {
  char final = body.back();
  std::string params = body.substr(0, body.size() - 1);
  std::vector<int> n = numbers(params);
  int rows = screen_.rows();
  int& row = screen_.cursor_row;
  int& col = screen_.cursor_col;
  // A missing or zero count moves by one.
  int step = std::max(n[0], 1);
  switch (final) {
    case 'H':
    case 'f':
      row = std::clamp(n[0], 1, rows) - 1;
      col = std::clamp(n.size() > 1 ? n[1] : 0, 1, kCols) - 1;
      break;
    case 'A':
      row = std::max(row - step, 0);
      break;
    case 'B':
      row = std::min(row + step, rows - 1);
      break;
    case 'C':
      col = std::min(col + step, kCols - 1);
      break;
    case 'D':
      col = std::max(col - step, 0);
      break;
    case 'J':
      // The parameter is not looked at: "ESC [J" acts like "ESC [2J".
      screen_.clear(st_.attr);
      row = col = 0;
      break;
    case 'K':
      for (int c = col; c < kCols; ++c) screen_.put(row, c, ' ', st_.attr);
      break;
    case 's':
      st_.saved_row = row;
      st_.saved_col = col;
      break;
    case 'u':
      // Clamped again because the row count is read afresh and may differ from when the position
      // was saved.
      row = std::clamp(st_.saved_row, 0, rows - 1);
      col = std::clamp(st_.saved_col, 0, kCols - 1);
      break;
    case 'h':
    case 'l':
      // Compares the raw text, since numbers() would drop the "=" or "?".
      if ((params == "=7" || params == "?7")) st_.wrap = final == 'h';
      break;
    case 'm':
      // Codes apply in order to one attribute: bits 0-2 foreground, 3 bright, 4-6 background, 7
      // blink. From 07h, "1;33;44" goes through 0Fh and 0Eh to 1Eh.
      for (int v : n) {
        uint8_t& a = st_.attr;
        if (v == 0) a = 0x07;
        else if (v == 1) a |= 0x08;
        else if (v == 4) a = static_cast<uint8_t>((a & 0xF8) | 0x01);
        else if (v == 5) a |= 0x80;
        else if (v == 7) a = static_cast<uint8_t>((a & 0x88) | (a & 0x07) << 4 | (a >> 4 & 0x07));
        else if (v == 8) a = static_cast<uint8_t>((a & 0xF0) | (a >> 4 & 0x07));
        else if (v >= 30 && v <= 37) a = static_cast<uint8_t>((a & 0xF8) | kColourOrder[v - 30]);
        else if (v >= 40 && v <= 47) a = static_cast<uint8_t>((a & 0x8F) | kColourOrder[v - 40] << 4);
      }
      break;
    default:
      break;
  }
}

}  // namespace pc::dos
