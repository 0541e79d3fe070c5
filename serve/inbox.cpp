#include "serve/inbox.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace serve {

std::string form_kind(const std::string& file_name) {
  static const char* const kKinds[] = {"artist", "coder", "distro", "request"};
  if (file_name.size() == 10 && file_name.starts_with("q-app") && file_name.ends_with(".txt") &&
      file_name[5] >= '1' && file_name[5] <= '4')
    return kKinds[file_name[5] - '1'];
  return {};
}

std::string utc_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::vector<std::string> export_inbox(Inbox& inbox, const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  std::vector<std::string> names;
  for (const Application& a : inbox.list()) {
    // Colons make poor file names on the systems the files may be passed on to.
    std::string when = a.received_utc;
    for (char& c : when)
      if (c == ':') c = '-';
    // The kind comes from the engine's own table of names, never from outside text.
    std::string kind = form_kind(a.file_name);
    if (kind.empty()) kind = "form";
    const std::string name =
        when.append("-").append(kind).append("-").append(std::to_string(a.id)).append(".txt");
    fs::path tmp = fs::path(dir) / ("." + name + ".tmp");
    {
      std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
      f.write(a.bytes.data(), static_cast<std::streamsize>(a.bytes.size()));
      f.close();
      if (!f) throw InboxError("cannot write " + tmp.string());
    }
    fs::rename(tmp, fs::path(dir) / name);
    names.push_back(name);
  }
  return names;
}

}  // namespace serve
