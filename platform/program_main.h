#pragma once
// The common main of every program of the pack: builds the machine on the real clock and
// the controlling terminal, runs the program's flow and turns its way of ending into an
// exit status, leaving the terminal as it found it (plus the final PC screen).
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace pc {

// args: the command-line arguments after the program's name.
using ProgramFlow = std::function<void(Machine&, const std::vector<std::string>& args)>;

// Runs flow on a machine with the system clock and the terminal presenter on /dev/tty.
// A pc::ProgramEnd ends with its status; a flow that returns ends with 0; an uncaught
// pc::RuntimeError prints one line on stderr and ends with 1. The terminal's full-screen
// mode is entered only at the first frame shown, so a flow that only writes to stdout
// never enters it. The terminal is restored on every way out, signals included.
int program_main(int argc, char** argv, const ProgramFlow& flow);

}  // namespace pc
