#pragma once
// The host directory as DOS sees it: regular files (no symlinks) with valid 8.3 names, upper
// case, sorted by name, the first host name in byte order where names differ only in case.
// A UTF-8 host name shows in code page 437 when all its characters are there, else not at all.
// Dot-files never show. Attributes: read-only from the permissions, archive on every file.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pc::dos {

namespace attr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolume = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
}  // namespace attr

struct DirEntry {
  std::string name;       // DOS name, upper case, "NAME.EXT"
  std::string host_name;  // the file's name on the host
  uint8_t attr = attr::kArchive;
  uint16_t time = 0;  // packed DOS time
  uint16_t date = 0;  // packed DOS date
  uint32_t size = 0;
};

struct DirView {
  int error = 0;  // 0, or the host errno that stopped the reading (ENOENT/ENOTDIR: no directory)
  std::vector<DirEntry> entries;
};

// What of each entry is read: everything, or the names alone (attributes, time and size
// left at their defaults; a file is then looked at only where the directory does not say
// that it is a regular file, so a list of names costs no call per file).
enum class Details { kAll, kNamesOnly };

// Reads `dir` as DOS sees it; with `want`, only the entries whose DOS name it accepts (the
// others are not even looked at, which keeps a search for one name cheap in a big directory).
DirView read_dir(const std::filesystem::path& dir,
                 const std::function<bool(const std::string& dos_name)>& want = {},
                 Details details = Details::kAll);

// Packs a host time (local time) into DOS's time and date words; dates before 1980 give
// 1980-01-01 00:00:00, after 2107 give 2107-12-31 23:59:58.
void pack_time(std::time_t t, uint16_t& time, uint16_t& date);

}  // namespace pc::dos
