#pragma once
// Shared by the fuzz targets: an abort that names the broken invariant, and a scratch
// directory (in memory where the system has one) that is the current directory for the run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Called once: makes and enters a private directory for the files a target writes.
inline void enter_scratch_dir() {
  static bool done = false;
  if (done) return;
  done = true;
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
  char tmpl[4096];
  std::snprintf(tmpl, sizeof tmpl, "%s/qpack-fuzz-XXXXXX", base.c_str());
  if (!mkdtemp(tmpl)) std::abort();
  fs::current_path(tmpl);
  static std::string dir = tmpl;
  std::atexit([] {
    std::error_code e;
    fs::remove_all(dir, e);
  });
}

inline void write_file(const std::string& name, const std::string& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << bytes;
}

}  // namespace fuzz
