#pragma once
// Which program the window starts, and where: a name without a path is a program of the
// pack, looked for in the directory asked for (or the current one), then in the window's own
// directory, where the build and the installation put it beside the pack's programs; it runs
// where it was found. Any other name is left to PATH.
#include <string>

namespace qwin {

struct ProgramPlace {
  std::string program;  // as given to exec ("./name" when found in a pack)
  std::string dir;      // where it runs ("": the current directory)
};

ProgramPlace find_program(const std::string& name, const std::string& dir, const std::string& own_dir);

}  // namespace qwin
