/*
 * Reads and writes whole files as raw bytes, with no newline translation, and reports failures as
 * a ToolError that names the path.
 */
#include "pack/tools/tool_error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace packtool {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError(path, 0, std::string("cannot open: ") + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file sets the fail bit on ss, not on in, so it comes back as an empty string.
  if (in.bad()) throw ToolError(path, 0, "read failed");
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    // An error here is dropped: if the directory is missing, opening the temporary file fails and
    // throws.
    std::filesystem::create_directories(p.parent_path(), ec);
  }
  // Written beside the target and renamed over it, so a failed build leaves no half file.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError(path, 0, std::string("cannot create: ") + std::strerror(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes buffered bytes out, so that a full disk shows in the test below, before the rename.
    out.flush();
    if (!out) {
      std::remove(tmp.c_str());
      throw ToolError(path, 0, "write failed");
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw ToolError(path, 0, "cannot replace: " + ec.message());
  }
}

}  // namespace packtool
