// Writers of ANSI escape sequences to the console's ANSI driver.
#include "platform/dos/ansi_console.h"
#include "platform/screen/attribute_sgr.h"
#include "screenlib/console.h"

namespace screenlib {

// The bytes go out one by one, as the direct console service sent them.
void Console::ansiWrite(const std::string& bytes) { pc::dos::AnsiConsole(m_).write(bytes); }

std::string Console::AnsiColorText(int fg, int bg) {
  std::string s = "\x1b[0;";
  if (fg & 8) s += "1;";
  if (fg & 16) s += "5;";
  s += '3';
  s += static_cast<char>('0' + pc::ansi_colour(fg));
  s += ";4";
  s += static_cast<char>('0' + pc::ansi_colour(bg));
  s += 'm';
  return s;
}

std::string Console::AnsiLocateText(int row, int col) {
  // Values 0-99 as one or two digits; larger ones keep all their digits, negative ones show 0.
  auto number = [](int v) { return std::to_string(v < 0 ? 0 : v); };
  return "\x1b[" + number(row) + ";" + number(col) + "H";
}

void Console::AnsiCls() {
  m_.boundary();
  ansiWrite("\x1b[2J");
}

void Console::AnsiColor(int fg, int bg) {
  m_.boundary();
  ansiWrite(AnsiColorText(fg, bg));
}

void Console::AnsiLocate(int row, int col) {
  m_.boundary();
  ansiWrite(AnsiLocateText(row, col));
}

void Console::AnsiPrint(const std::string& s) {
  m_.boundary();
  std::string out = s;
  // 0xFF asks the direct console service for input, so it goes out as a blank.
  for (char& c : out)
    if (static_cast<uint8_t>(c) == 0xFF) c = ' ';
  ansiWrite(out);
}

}  // namespace screenlib
