#include "usage.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "dos/ansi_console.h"
#include "terminal/cp437.h"

namespace glint {
namespace {

#define CSI "\x1b["
#define RULE10 "\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4\xc4"

// The title waves over two rows: the lower row is written first, then the cursor goes up
// for the upper one, so nothing above the text is ever touched.
constexpr char kUsage[] =
    "\r\n"
    CSI "2C" CSI "0;34mL" CSI "3C" CSI "0;36mN" CSI "5C"
    CSI "1;30mby " CSI "1;37mthe qpack crew" CSI "1;30m, " CSI "0;36m2026"
    CSI "A\r"
    CSI "1;37mG" CSI "3C" CSI "0;31mI" CSI "3C" CSI "1;30mT" CSI "3C" CSI "0;36mv" CSI "1;37m1.0"
    "\r\n\r\n"
    CSI "0;37m" RULE10 RULE10 RULE10 RULE10 RULE10 RULE10 RULE10 RULE10 "\r\n"
    CSI "0;36mUsage:\r\n"
    " GLINT filenam .ext   - Show an ansi\r\n"
    " GLINT *.ans" CSI "10C" "- Show a collec     of ansis\r\n"
    "\r\n"
    CSI "1;36mNotes:\r\n"
    CSI "0;36m"
    " Wildcards let you look through a whole collection without finding each\r\n"
    " file name in the directory first, e.g. GLINT *.ans or GLINT 'art/*.ans'.\r\n"
    " Arrows and PgUp/PgDn scroll; Esc, Enter or Space go on to the next file.\r\n"
    " If you press 'M' while v   ing, it'll throw you into 50/43 line mode.\r\n"
    " Pressing it again will take you out.\r\n"
    "\r\n"
    CSI "1;30m Written in C++ for the pack: every file is read once into a 400-row screen.\r\n"
    CSI "0m" CSI "255D" "\r\n";

#undef CSI
#undef RULE10

bool utf8_terminal() {
  if (!isatty(STDOUT_FILENO)) return false;
  std::string old = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, old.c_str());
  return utf8;
}

}  // namespace

const std::string_view usage_text(kUsage, sizeof kUsage - 1);

void show_usage() {
  std::string out;
  if (utf8_terminal()) {
    // Only the high half is art; escapes and line ends must reach the terminal as they are.
    for (char c : usage_text) {
      auto b = static_cast<uint8_t>(c);
      if (b >= 0x80) out += pc::cp437_glyph(b);
      else out += c;
    }
  } else {
    out = usage_text;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void show_usage(pc::Machine& m) { pc::dos::AnsiConsole(m).write(usage_text); }

}  // namespace glint
