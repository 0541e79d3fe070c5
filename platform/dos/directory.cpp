/*
 * Turns a host directory into a sorted list of DOS entries, and host times into DOS words. Each
 * name passes the name test, then the caller's filter, then the file type check; sorting
 * afterwards brings equal DOS names together so that one of them can be kept. An error in opening
 * or reading comes back in the view, with no entries.
 */
#include "platform/dos/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/names.h"

namespace pc::dos {

namespace {

// Names that would read as a host option if passed on to a program are left out too, and so
// are names with characters code page 437 cannot show.
bool shown(const std::string& host, std::string& dos) {
  if (host.empty() || host[0] == '.' || host[0] == '-') return false;
  auto cp437 = host_name_to_cp437(host);
  if (!cp437) return false;
  dos = upper_ascii(*cp437);
  return is_valid_83(dos);
}

}  // namespace

void pack_time(std::time_t t, uint16_t& time, uint16_t& date) {
  std::tm tm{};
  localtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) {
    time = 0;
    date = (1 << 5) | 1;
    return;
  }
  if (year > 2107) {
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    return;
  }
  // Seconds are stored halved, and a leap second counts as 59: 13:45:31 gives 13<<11 | 45<<5 | 15
  // = 0x6DAF.
  time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (std::min(tm.tm_sec, 59) / 2));
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

DirView read_dir(const std::filesystem::path& dir, const std::function<bool(const std::string&)>& want,
                 Details details) {
  DirView view;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    view.error = errno;
    return view;
  }
  int dfd = ::dirfd(d);
  std::vector<DirEntry> all;
  for (;;) {
    // readdir returns null both at the end and on failure; only a cleared errno tells them apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      if (errno) view.error = errno;
      break;
    }
    DirEntry entry;
    entry.host_name = e->d_name;
    // shown() fills entry.name, so it has to run before the filter reads it.
    if (!shown(entry.host_name, entry.name) || (want && !want(entry.name))) continue;
    if (details == Details::kNamesOnly && e->d_type != DT_UNKNOWN) {
      if (e->d_type == DT_REG) all.push_back(std::move(entry));
      continue;
    }
    struct stat st;
    // A file that vanished since readdir is skipped, not reported as an error.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (details == Details::kNamesOnly) {
      all.push_back(std::move(entry));
      continue;
    }
    entry.attr = attr::kArchive;
    if ((st.st_mode & 0222) == 0) entry.attr |= attr::kReadOnly;
    pack_time(st.st_mtime, entry.time, entry.date);
    // Sizes past 32 bits stay at the maximum instead of wrapping to a small number.
    entry.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    all.push_back(std::move(entry));
  }
  ::closedir(d);
  if (view.error) return view;
  // Where host names differ only in case, the first in byte order is the one DOS sees.
  std::sort(all.begin(), all.end(), [](const DirEntry& a, const DirEntry& b) {
    return a.name != b.name ? a.name < b.name : a.host_name < b.host_name;
  });
  // Comparing with the last kept entry is enough because the sort made equal names neighbours.
  for (auto& e : all)
    if (view.entries.empty() || view.entries.back().name != e.name) view.entries.push_back(std::move(e));
  return view;
}

}  // namespace pc::dos
