#pragma once
// Working out what the terminal can do from three sources, in this order of trust: the
// user's setting (QPACK_COLOURS), the environment and the terminal's description
// (terminfo), and the terminal's own answers to a few short queries. Pure: the queries are
// bytes, the answers are parsed from bytes, the decision is a function of all three.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/terminal/term_caps.h"

namespace pc {

// The variables that say something about the terminal (nullptr: unset).
struct TermEnv {
  const char* term = nullptr;
  const char* colorterm = nullptr;
  const char* tmux = nullptr;
  const char* sty = nullptr;  // set inside GNU screen
  const char* qpack_colours = nullptr;
  // "cp437": the terminal takes code page 437 bytes (set by the pack's server for BBS
  // terminals; 16 colours, and nothing is asked of it).
  const char* qpack_charset = nullptr;
  const char* xterm_version = nullptr;  // set by xterm itself
};
TermEnv term_env_from_process();

// What the terminfo entry of TERM says.
struct TermDescription {
  bool found = false;  // there is an entry
  bool cup = false;    // cursor addressing
  bool bce = false;
  bool smcup = false;  // an alternate screen
  bool rgb = false;    // RGB or Tc: 24-bit colour
  int colors = -1;     // -1: not given
  bool rep = false;
  bool osc4 = false;  // initc sets a palette entry with OSC 4
  bool ech = false;   // erase characters
};

// What the terminal answered.
struct ProbeAnswers {
  bool done = false;     // the device attributes came back: every answer is in
  bool sgr_rgb = false;  // the 24-bit colour set was read back as 24-bit
  int tcap_rgb = -1;     // RGB or Tc through XTGETTCAP: 1 has it, 0 lacks it, -1 no answer
  int tcap_colors = -1;  // colors through XTGETTCAP, -1 no answer
  bool palette = false;  // answered a palette query (OSC 4)
  // The terminal's own 16 entries as it answered them (bit n of palette_known: entry n).
  unsigned palette_known = 0;
  uint32_t palette_rgb[16] = {};
  // Private modes as reported (DECRPM): mode number to state (1 set, 2 reset, 0 unknown, 3
  // and 4 permanently set and reset).
  std::map<int, int> modes{};
};

// The queries, ending with the device attributes so that their answer marks the end.
const std::string& probe_query();
// Asks the device attributes alone: sent after other queries (the modes), its answer marks
// the end of theirs.
extern const char kAnswersEndQuery[];

struct ProbeInput {
  ProbeAnswers answers;
  std::string keys;  // everything that is not an answer, in order
  size_t held = 0;   // bytes at the end that may be the start of an answer (not in keys)
};
// Splits what the terminal sent after the queries into answers and the user's keys.
// more_may_come: an unfinished answer at the end is held back rather than taken as keys.
ProbeInput parse_probe_input(std::string_view bytes, bool more_may_come);
// Adds answers that came later to those already read.
void merge(ProbeAnswers& into, const ProbeAnswers& a);

// Whether asking can tell more than the description and the environment already do.
bool should_probe(const TermEnv& env, const TermDescription& d);

// Whether the terminal may be asked for the states of its modes (DECRQM): not the console,
// which would print the query it does not know.
bool should_ask_modes(const TermEnv& env, const TermDescription& d);

// What a terminal cannot be without. Empty when it will do, else a one-line reason.
std::string unusable_reason(const TermEnv& env, const TermDescription& d);

// The capabilities. answers: nullptr when the terminal was not asked.
TermCaps decide_caps(const TermEnv& env, const TermDescription& d, const ProbeAnswers* answers);

// Sets the 16 palette entries to the VGA colours (terminal order).
const std::string& vga_palette_sequence();
// Gives them back: the reset (OSC 104), then the entries as the terminal answered them, as
// some terminals ignore the reset and it would also undo colours the user set at run time.
extern const char kPaletteResetSequence[];
std::string palette_restore_sequence(const ProbeAnswers* answers);

}  // namespace pc
