#pragma once
// The menu of files described in "glint.dat".
#include <string>

#include "glint/glint_state.h"
#include "platform/machine.h"

namespace glint {

// Reads the records of the menu file's text (text mode already applied) up to the end
// mark; overlong names, descriptions and lists are cut to fit.
void read_menu(const std::string& text);

// Shows the menu until Esc, then the usage text; ends the program with status 0.
[[noreturn]] void run_menu(pc::Machine& m);

}  // namespace glint
