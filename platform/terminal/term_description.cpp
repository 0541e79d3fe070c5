#include "platform/terminal/term_description.h"

#include <string_view>

// Last: term.h defines short macros (lines, columns, ...) that must not reach other headers.
#include <curses.h>
#include <term.h>

namespace pc {

namespace {

bool has_string(const char* name) {
  const char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s;
}

}  // namespace

TermDescription read_term_description(const char* term) {
  TermDescription d;
  if (!term || !*term) return d;
  TERMINAL* before = cur_term;
  int status = 0;
  // No file descriptor: the entry is only read, never set up for output.
  if (setupterm(term, -1, &status) != OK || status != 1) {
    set_curterm(before);
    return d;
  }
  d.found = true;
  d.cup = has_string("cup");
  d.bce = tigetflag("bce") > 0;
  d.smcup = has_string("smcup");
  // RGB is a flag in most entries, a number (bits per colour) or a string in some.
  d.rgb = tigetflag("RGB") > 0 || tigetflag("Tc") > 0 || tigetnum("RGB") > 0 || has_string("RGB");
  int colours = tigetnum("colors");
  d.colors = colours >= 0 ? colours : -1;
  d.rep = has_string("rep");
  d.ech = has_string("ech");
  const char* initc = tigetstr("initc");
  d.osc4 =
      initc && initc != reinterpret_cast<const char*>(-1) && std::string_view(initc).starts_with("\x1b]4;");
  TERMINAL* mine = cur_term;
  set_curterm(before);
  del_curterm(mine);
  return d;
}

}  // namespace pc
