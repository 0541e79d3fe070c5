/*
 * Turns the command line into a series of viewed files. An argument naming an existing file goes
 * straight to view_file; any other is expanded by matching_files as a DOS pattern, and the hits
 * are viewed in turn. glint_main does not return: the run ends with a thrown pc::ProgramEnd that
 * carries the exit code.
 */
#include "glint.h"

#include <cstdio>
#include <filesystem>

#include "console_text.h"
#include "dos/find.h"
#include "dos/names.h"
#include "menu.h"
#include "usage.h"
#include "view_file.h"

namespace glint {

std::vector<std::string> matching_files(const std::string& pattern) {
  std::string prefix;
  size_t slash = pattern.find_last_of("/\\");
  if (slash != std::string::npos) prefix = pattern.substr(0, slash + 1);
  else if (pattern.size() >= 2 && pattern[1] == ':') prefix = pattern.substr(0, 2);
  std::vector<std::string> names;
  std::string blk;
  for (int rc = pc::dos::find_first(blk, pattern, 0); rc == pc::dos::result::kOk; rc = pc::dos::find_next(blk)) {
    names.push_back(prefix + std::string(blk.c_str() + pc::dos::block::kName));
  }
  return names;
}

namespace {

bool menu_file_present() {
  auto path = pc::dos::resolve("glint.dat");
  if (!path) return false;
  std::FILE* f = std::fopen(path->c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string s;
  for (const auto& i : items) s += (s.empty() ? "\"" : ", \"") + i + "\"";
  return s;
}

}  // namespace

void glint_main(pc::Machine& m, const std::vector<std::string>& args, std::string& complaint) {
  if (args.empty() || (args.size() == 1 && args[0] == "--")) {
    if (menu_file_present()) run_menu(m);
    show_usage();
    throw pc::ProgramEnd{0};
  }
  size_t first = 0;
  if (args[0] == "--help" || args[0] == "-h") {
    show_usage();
    throw pc::ProgramEnd{0};
  }
  if (args[0] == "--version") {
    std::printf("glint %s\n", kVersion);
    std::fflush(stdout);
    throw pc::ProgramEnd{0};
  }
  // After -- even --help is taken as a file name, since options are looked for in args[0] alone.
  if (args[0] == "--") first = 1;

  // The shell has usually expanded the wildcards already, so every argument is a pattern of
  // its own, and one that names an existing file is shown whatever its name looks like.
  int shown = 0;
  std::vector<std::string> unmatched;
  for (size_t a = first; a < args.size(); ++a) {
    const std::string& arg = args[a];
    std::error_code ec;
    if (std::filesystem::is_regular_file(arg, ec)) {
      view_file(m, arg);
      ++shown;
      continue;
    }
    auto names = matching_files(arg);
    if (names.empty()) unmatched.push_back(arg);
    for (const auto& name : names) {
      view_file(m, name);
      ++shown;
    }
  }

  // The viewer may have left 50-line mode and its status colours (0x71) behind; both are undone
  // before the top row is blanked.
  m.screen.set_mode(25);
  state.text_attr = 0x07;
  locate(m, 1, 1);
  write_text(m, "                             ");
  if (shown == 0) {
    complaint = (unmatched.size() == 1 ? "no file matches " : "no files match ") + quoted_list(unmatched);
    throw pc::ProgramEnd{1};
  }
  throw pc::ProgramEnd{0};
}

}  // namespace glint
