#pragma once
// Our own command interpreter (no host shell is ever involved).
#include <string>

#include "platform/machine.h"

namespace pc::dos {

// Runs one command line and returns when it is done: TYPE <file>, REN <old> <new>, or a
// program of the current directory (.COM, .EXE, .BAT tried when the name has no extension)
// with the rest of the line as its arguments, split at blanks. "> file", ">> file" and
// "> NUL" (any case) redirect the output. DOS's messages go through the console's ANSI driver
// into video memory, or where the output is redirected. The child's exit status is ignored;
// what it writes to its standard error is typed at the cursor through the ANSI driver when
// it ends (true then, so the caller can let the user read it).
bool RunCommand(Machine& m, const std::string& line);

}  // namespace pc::dos
