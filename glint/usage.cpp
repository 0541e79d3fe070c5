#include "glint/usage.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/ansi_console.h"
#include "platform/cp437/cp437.h"

namespace glint {
namespace {

#define CSI "\x1b["
#define RULE10 "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"

// The title waves over two rows: the lower row is written first, then the cursor goes up
// for the upper one, so nothing above the text is ever touched.
constexpr char kUsage[] =
    "\r\n" CSI "2C" CSI "0;34mL" CSI "3C" CSI "0;36mN" CSI "5C" CSI "1;30mby " CSI "1;37mthe qpack crew" CSI
    "1;30m, " CSI "0;36m2026" CSI "A\r" CSI "1;37mG" CSI "3C" CSI "0;31mI" CSI "3C" CSI "1;30mT" CSI "3C" CSI
    "0;36mv" CSI
    "1;37m1.0"
    "\r\n\r\n" CSI "0;37m" RULE10 RULE10 RULE10 RULE10 RULE10 RULE10 RULE10 RULE10 "\r\n" CSI
    "0;36mUsage:\r\n"
    " GLINT filenam .ext   - Show an ansi\r\n"
    " GLINT *.ans" CSI
    "10C"
    "- Show a collec     of ansis\r\n"
    " GLINT --modern *.ans    - Whole files in today's colours (--ice: iCE colours)\r\n"
    " GLINT --png x.png x.ans - Save it as a PNG (--png DIR for many; --9 columns)\r\n"
    " GLINT --info *.ans      - Print the files' SAUCE records\r\n"
    "\r\n" CSI "1;36mNotes:\r\n" CSI
    "0;36m"
    " Wildcards let you look through a whole collection without finding each\r\n"
    " file name in the directory first, e.g. GLINT *.ans or GLINT 'art/*.ans'.\r\n"
    " Arrows and PgUp/PgDn scroll; Esc, Enter or Space go on to the next file.\r\n"
    " If you press 'M' while v   ing, it'll throw you into 50/43 line mode.\r\n"
    " Pressing it again will take you out.\r\n"
    "\r\n" CSI "1;30m Written in C++ for the pack: every file is read once into a 400-row screen.\r\n" CSI
    "0m" CSI
    "255D"
    "\r\n";

#undef CSI
#undef RULE10

// The terminal is taken to read UTF-8, as the screen's presenter always writes it, unless
// the user's locale names another character set: no locale, or one that is named but not
// generated (what a login from another machine often brings), leaves the C locale's ASCII,
// which says nothing about the terminal.
bool utf8_terminal() {
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  bool utf8 = std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "ANSI_X3.4-1968") == 0;
  std::setlocale(LC_CTYPE, old.c_str());
  return utf8;
}

}  // namespace

const std::string_view usage_text(kUsage, sizeof kUsage - 1);

std::string usage_for_terminal(std::string_view text, bool utf8) {
  std::string out;
  int col = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    if (b == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      // Copied whole; only the horizontal moves matter for where the next text lands.
      size_t j = i + 2;
      int n = 0;
      bool given = false;
      while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) {
        if (text[j] != ';') n = std::min(n * 10 + (text[j] - '0'), 999), given = true;
        ++j;
      }
      if (j == text.size()) break;
      int step = given && n > 0 ? n : 1;
      if (text[j] == 'C') col = std::min(col + step, 79);
      if (text[j] == 'D') col = std::max(col - step, 0);
      out.append(text.substr(i, j + 1 - i));
      i = j;
      continue;
    }
    if (b == '\r') col = 0;
    if (b == '\r' || b == '\n' || b == 0x1B || b == 0x07) {
      out += static_cast<char>(b);
      continue;
    }
    if (utf8 && b >= 0x80)
      out += pc::cp437_glyph(b);
    else
      out += static_cast<char>(b);
    // The PC wraps at once after column 80; a terminal waits for the next character or
    // does not wrap at all when it is wider, so the line end is written here.
    if (++col == 80) {
      out += "\r\n";
      col = 0;
    }
  }
  return out;
}

std::string usage_as_plain_text() {
  // Drawn by the console driver as the PC shows it, then read back row by row.
  pc::VideoMemory screen;
  screen.set_mode(50);
  pc::dos::ConsoleState console;
  pc::dos::AnsiConsole(screen, console).write(usage_text);
  std::string out;
  for (int r = 0; r < screen.cursor_row; ++r) {
    std::string row;
    size_t kept = 0;
    for (int c = 0; c < pc::VideoMemory::kColumns; ++c) {
      uint8_t b = screen.ch(r, c);
      row += pc::cp437_blank(b) ? std::string_view(" ") : pc::cp437_glyph(b);
      if (!pc::cp437_blank(b)) kept = row.size();
    }
    row.resize(kept);
    out += row + "\n";
  }
  return out;
}

void show_usage() {
  std::string out =
      isatty(STDOUT_FILENO) ? usage_for_terminal(usage_text, utf8_terminal()) : usage_as_plain_text();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void show_usage(pc::Machine& m) { pc::dos::AnsiConsole(m).write(usage_text); }

}  // namespace glint
