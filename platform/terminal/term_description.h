#pragma once
// Reads what the terminfo entry of a terminal type says about the abilities the presenter
// cares about. Only the database is read: nothing is written to any terminal.
#include "platform/terminal/term_probe.h"

namespace pc {

// term: the terminal type (TERM); nullptr or "" finds no entry.
TermDescription read_term_description(const char* term);

}  // namespace pc
