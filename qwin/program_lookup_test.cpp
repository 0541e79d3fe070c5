/*
 * Checks the program lookup against a small tree of real files in the temporary directory. The
 * pack folder plays the window's own directory in each case, while the current directory and the
 * directory asked for vary.
 */
#include "qwin/program_lookup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qwin {
namespace {

namespace fs = std::filesystem;

TEST(ProgramLookup, PackProgramsFirstThenPath) {
  // The process id in the name keeps test runs going on at the same time apart.
  fs::path top = fs::temp_directory_path() / ("qpack-lookup-" + std::to_string(getpid()));
  fs::create_directories(top / "pack");
  fs::create_directories(top / "tree" / "screentest");  // a source folder, not a program
  for (const char* f : {"pack/viewshell", "pack/screentest", "tree/glint", "pack/notes"}) {
    std::ofstream(top / f) << "#!/bin/sh\n";
    // New files are created without execute permission, so pack/notes stays a regular file that
    // cannot be run and its name must be left to PATH.
    if (std::string(f) != "pack/notes") fs::permissions(top / f, fs::perms::owner_all);
  }
  const std::string pack = (top / "pack").string(), tree = (top / "tree").string();
  struct Case {
    const char* what;
    std::string name, dir, cwd;
    ProgramPlace want;
  } cases[] = {
      {"in the current directory", "viewshell", "", pack, {"./viewshell", ""}},
      {"beside the window", "viewshell", "", tree, {"./viewshell", pack}},
      {"a folder of that name is passed over", "screentest", "", tree, {"./screentest", pack}},
      {"the current directory first", "glint", "", tree, {"./glint", ""}},
      {"the directory asked for", "glint", tree, pack, {"./glint", tree}},
      {"not runnable: PATH", "notes", "", pack, {"notes", ""}},
      {"elsewhere: PATH", "sh", "", tree, {"sh", ""}},
      {"a path as given", "./viewshell", "", tree, {"./viewshell", ""}},
  };
  fs::path was = fs::current_path();
  for (const auto& c : cases) {
    // An empty dir means the current directory, so the case has to move the whole process there
    // before the lookup.
    fs::current_path(c.cwd);
    ProgramPlace got = find_program(c.name, c.dir, pack);
    EXPECT_EQ(got.program, c.want.program) << c.what;
    EXPECT_EQ(got.dir, c.want.dir) << c.what;
  }
  // Goes back before the tree is deleted, since the last case left the process inside it.
  fs::current_path(was);
  fs::remove_all(top);
}

}  // namespace
}  // namespace qwin
