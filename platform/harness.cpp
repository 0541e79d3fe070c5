/*
 * Gives tests a scratch directory and a way to run a flow to its exit status. A TempDir makes a
 * new directory and enters it, then goes back and deletes the tree when it is destroyed. The
 * current directory belongs to the whole process, so nested ones must go in reverse order.
 */
#include "harness.h"

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace pc {

namespace fs = std::filesystem;

TempDir::TempDir() {
  old_ = fs::current_path();
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("qpack-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    // False means the name is already there, and another is tried; other errors throw.
    if (fs::create_directory(p)) {
      path_ = p;
      break;
    }
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary directory");
  fs::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The calls here take ec because an exception leaving a destructor would end the program.
  fs::current_path(old_, ec);
  // Tests may leave read-only directories behind; make them writable to remove them.
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(path_ / name, std::ios::binary);
  f << bytes;
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream f(path_ / name, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const { return fs::exists(path_ / name); }

// A flow that simply returns counts as status 0. Other exceptions, RuntimeError among them, pass
// on to the caller.
int run_flow(Machine& m, const std::function<void(Machine&)>& flow) {
  try {
    flow(m);
  } catch (const ProgramEnd& e) {
    return e.status;
  }
  return 0;
}

}  // namespace pc
