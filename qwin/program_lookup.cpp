#include "qwin/program_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qwin {

namespace {
bool runnable(const std::string& dir, const std::string& name) {
  std::string path = (dir.empty() ? "." : dir) + "/" + name;
  struct stat st;
  // A folder of the same name (the source tree has one per program) is no program.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}
}  // namespace

ProgramPlace find_program(const std::string& name, const std::string& dir, const std::string& own_dir) {
  if (name.find('/') != std::string::npos) return {name, dir};
  if (runnable(dir, name)) return {"./" + name, dir};
  if (dir.empty() && runnable(own_dir, name)) return {"./" + name, own_dir};
  return {name, dir};
}

}  // namespace qwin
