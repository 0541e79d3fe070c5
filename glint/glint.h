#pragma once
// The program's entry: a run over files and patterns, the menu, or the usage text.
#include <string>
#include <vector>

#include "platform/machine.h"

namespace glint {

constexpr const char* kVersion = QPACK_VERSION;  // the top CMakeLists' project version

// Runs glint on its arguments (those after the program's name) and ends the program by
// pc::ProgramEnd. When nothing matched, `complaint` gets the line for standard error, which
// the caller writes once the terminal is its own again.
[[noreturn]] void glint_main(pc::Machine& m, const std::vector<std::string>& args, std::string& complaint);

// A file an argument names: as shown (the argument, or a match's DOS name with the
// pattern's drive and directory in front) and the host path to open.
struct NamedFile {
  std::string name;
  std::string path;
};

// The files `pattern` matches, in DOS order, each with the host path the search found.
std::vector<NamedFile> matching_files(pc::Machine& m, const std::string& pattern);

// A name as it may be printed on a terminal: control bytes (C0, DEL, C1), bytes that are not
// UTF-8 and the backslash are written as backslash escapes ("\033", "\\"), so no name can
// send the terminal a sequence.
std::string printable_name(const std::string& name);

}  // namespace glint
