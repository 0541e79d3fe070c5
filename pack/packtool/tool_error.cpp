/*
 * Reads and writes whole files as byte strings, turning the failures it detects into ToolErrors
 * that carry the path.
 */
#include "pack/packtool/tool_error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files/safe_replace.h"
#include <sstream>

namespace packtool {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path, 0, std::string("cannot open: ") + std::strerror(errno));
  std::ostringstream ss;
  // An empty file sets the fail bit of ss, not the bad bit of in, so it comes back as an empty
  // string without an error.
  ss << in.rdbuf();
  if (in.bad()) throw ToolError(path, 0, "read failed");
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
  }
  // The safe replacement: a failed or stopped build leaves no half file.
  pc::files::Replaced r = pc::files::replace_whole(p, bytes);
  if (!r) throw ToolError(path, 0, "cannot write: " + r.why);
}

}  // namespace packtool
