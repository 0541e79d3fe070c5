#pragma once
// The replacement rule's table, shared by every writer that replaces a file whole (the DOS
// layer's list and answer files, glint's PNG): the links and odd things a target may be
// named by, made in a fresh directory with a second one outside it, and a picture of both
// to tell what changed.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testkit {

namespace fs = std::filesystem;

struct ReplaceCase {
  const char* what;
  // Makes `name` in `in` (the current directory), with what it leads to in `in` or `out`.
  std::function<void(const fs::path& in, const fs::path& out, const std::string& name)> make;
  // A link whose final target is a regular file inside: a write through it lands there.
  bool through;
  // Something that is not a link: refused by every writer.
  bool not_a_link;
  // Where the bytes land when written through (relative to `in`).
  const char* lands = "data/real.txt";
};

inline void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

inline std::vector<ReplaceCase> replace_cases() {
  auto prepare = [](const fs::path& in, const fs::path& out) {
    fs::create_directories(in / "data");
    put(in / "data/real.txt", "old inside");
    put(out / "own.txt", "the user's own");
    mkfifo((in / "pipe").c_str(), 0644);  // a device's stand-in: never link to a real one
  };
  auto link = [prepare](const std::string& to) {
    return [prepare, to](const fs::path& in, const fs::path& out, const std::string& name) {
      prepare(in, out);
      std::string t = to.rfind("OUT/", 0) == 0 ? (out / to.substr(4)).string() : to;
      fs::create_symlink(t, in / name);
    };
  };
  return {
      {"link to a regular file inside", link("data/real.txt"), true, false},
      {"chain of links ending inside",
       [prepare](const fs::path& in, const fs::path& out, const std::string& name) {
         prepare(in, out);
         fs::create_symlink("data/real.txt", in / "hop");
         fs::create_symlink("hop", in / name);
       },
       true, false},
      {"link to a file outside", link("OUT/own.txt"), false, false},
      {"chain of links ending outside",
       [prepare](const fs::path& in, const fs::path& out, const std::string& name) {
         prepare(in, out);
         fs::create_symlink(out / "own.txt", in / "hop");
         fs::create_symlink("hop", in / name);
       },
       false, false},
      {"link to a FIFO", link("pipe"), false, false},
      {"link to a directory", link("data"), false, false},
      {"dangling link", link("missing.txt"), false, false},
      {"chain of links in a loop",
       [prepare](const fs::path& in, const fs::path& out, const std::string& name) {
         prepare(in, out);
         fs::create_symlink(name, in / "hop");
         fs::create_symlink("hop", in / name);
       },
       false, false},
      {"a FIFO itself",
       [prepare](const fs::path& in, const fs::path& out, const std::string& name) {
         prepare(in, out);
         mkfifo((in / name).c_str(), 0644);
       },
       false, true},
      {"a directory itself",
       [prepare](const fs::path& in, const fs::path& out, const std::string& name) {
         prepare(in, out);
         fs::create_directory(in / name);
       },
       false, true},
  };
}

// Every entry under `root` (links not followed): its kind and its bytes or link target.
inline std::map<std::string, std::string> picture(const fs::path& root) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string key = p.lexically_relative(root).string();
    auto st = fs::symlink_status(p);
    if (fs::is_symlink(st)) {
      seen[key] = "link " + fs::read_symlink(p).string();
    } else if (fs::is_regular_file(st)) {
      std::ifstream f(p, std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      seen[key] = "file " + ss.str();
    } else {
      seen[key] = fs::is_directory(st) ? "dir" : "other";
    }
  }
  return seen;
}

// A directory outside the test's current one, removed with it.
class Outside {
 public:
  Outside() {
    char tmpl[] = "/tmp/qpack-outside-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~Outside() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Outside(const Outside&) = delete;
  Outside& operator=(const Outside&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace testkit
