/*
 * Runs wildcard searches over a directory's DOS view and packs each match into the caller's
 * find-data block. find_first checks the drive, reads the directory into a slot of the machine's
 * search table, and stores pattern, attributes, slot number and generation in the block. find_next
 * and found_path follow the slot number back to that listing. The name in the block is the cursor:
 * find_next goes on after it, found_path looks it up for the host path. Searches of one directory
 * share a slot, and the generation tells a block that its listing was replaced.
 */
#include "platform/dos/find.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/dos/directory.h"
#include "platform/dos/dos_state.h"
#include "platform/dos/names.h"
#include "platform/dos/wildcard.h"
#include "platform/machine.h"

namespace pc::dos {

namespace {

// Low byte first: 0x1234 is stored as 34, then 12. Bits above 15 are dropped, so a 32-bit value
// takes two calls.
void put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// The uint8_t casts keep a byte such as 0x80 from being sign-extended over the high half.
uint32_t get16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}

// Writes the first entry from `from` on that the block's pattern and attributes accept.
int emit(std::string& b, const std::vector<DirEntry>& entries, size_t from) {
  std::string pattern = b.substr(block::kPattern, 11);
  uint8_t search = static_cast<uint8_t>(b[block::kSearchAttr]);
  constexpr uint8_t kExcluding = attr::kHidden | attr::kSystem | attr::kDirectory | attr::kVolume;
  for (size_t i = from; i < entries.size(); ++i) {
    const DirEntry& e = entries[i];
    // Search bits lift an exclusion, they don't demand the attribute: with search 0 a read-only or
    // archive entry still passes, while a hidden one needs kHidden in the search.
    if (e.attr & kExcluding & ~search) continue;
    if (!fcb_match(pattern, name_fcb(e.name))) continue;
    b[block::kAttr] = static_cast<char>(e.attr);
    put16(b, block::kTime, e.time);
    put16(b, block::kDate, e.date);
    // A size of 70000 (0x11170) becomes the low word 0x1170 and the high word 1.
    put16(b, block::kFileSize, e.size & 0xFFFF);
    put16(b, block::kFileSize + 2, e.size >> 16);
    // Clearing all 13 bytes removes the tail of a longer name found before; at most 12 are then
    // copied, so the terminator survives.
    std::fill(b.begin() + block::kName, b.begin() + block::kName + 13, '\0');
    std::memcpy(&b[block::kName], e.name.data(), std::min<size_t>(e.name.size(), 12));
    return result::kOk;
  }
  // No match leaves the block as it was; each caller turns -1 into its own code, 2 or 18.
  return -1;
}

}  // namespace

int critical_result(int host_errno) {
  switch (host_errno) {
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
    case ETIMEDOUT: return result::kCriticalBase + result::kDriveNotReady;
    default: return result::kCriticalBase + result::kGeneralFailure;
  }
}

int find_first(Machine& m, std::string& b, const std::string& pattern, int search_attr) {
  if (b.size() < block::kSize) b.resize(block::kSize, '\0');
  if (pattern.empty()) return result::kFileNotFound;
  // The drive must be judged here, because split_path drops the prefix. 0 means no prefix and
  // passes like C:.
  char drive = drive_letter(pattern);
  if (drive == 'A' || drive == 'B') return critical_result(ENOMEDIUM);
  if (drive && drive != 'C') return result::kPathNotFound;
  std::filesystem::path dir;
  std::string last;
  split_path(pattern, dir, last);
  auto fcb = pattern_fcb(last);
  if (!fcb) return result::kPathNotFound;

  // The listing keeps only names that fit this pattern, so it can't serve a search with another
  // one.
  DirView view = read_dir(dir, [&](const std::string& n) { return fcb_match(*fcb, name_fcb(n)); });
  if (view.error == ENOENT || view.error == ENOTDIR) return result::kPathNotFound;
  if (view.error) return critical_result(view.error);

  std::error_code ec;
  // Makes "sub" and "./sub" share one slot, and keeps the slot valid if the current directory
  // changes later.
  std::filesystem::path key = std::filesystem::absolute(dir, ec).lexically_normal();
  auto& table = m.dos().searches;
  auto it = std::find_if(table.begin(), table.end(), [&](const SearchSlot& s) { return s.dir == key; });
  if (it == table.end()) it = table.insert(table.end(), SearchSlot{key, 0, {}});
  // Blocks of earlier searches in this directory no longer match and make find_next read again.
  it->generation++;
  it->entries = std::move(view.entries);

  b[block::kDrive] = 3;  // C:
  std::memcpy(&b[block::kPattern], fcb->data(), 11);
  b[block::kSearchAttr] = static_cast<char>(search_attr);
  // Stored counting from 1, so that a zeroed block (slot 0) means no search.
  put16(b, block::kState, static_cast<uint32_t>(it - table.begin()) + 1);
  put16(b, block::kState + 2, it->generation);
  // Must come after the pattern and attributes are stored: emit reads both from the block.
  int r = emit(b, it->entries, 0);
  return r < 0 ? result::kFileNotFound : r;
}

std::filesystem::path found_path(Machine& m, const std::string& b) {
  if (b.size() < block::kSize) return {};
  auto& table = m.dos().searches;
  uint32_t slot = get16(b, block::kState);
  if (slot == 0 || slot > table.size()) return {};
  const SearchSlot& s = table[slot - 1];
  std::string found(&b[block::kName], strnlen(&b[block::kName], 13));
  // Looks up by name, not position, so a listing replaced since still serves if it holds the name.
  // The binary search relies on entries being sorted by name.
  auto it = std::lower_bound(s.entries.begin(), s.entries.end(), found,
                             [](const DirEntry& e, const std::string& n) { return e.name < n; });
  if (it == s.entries.end() || it->name != found) return {};
  return s.dir / it->host_name;
}

int find_next(Machine& m, std::string& b) {
  if (b.size() < block::kSize) return result::kNoMoreFiles;
  auto& table = m.dos().searches;
  uint32_t slot = get16(b, block::kState);
  if (slot == 0 || slot > table.size()) return result::kNoMoreFiles;
  SearchSlot& s = table[slot - 1];
  if (get16(b, block::kState + 2) != s.generation) {
    // Another search of this directory came between: read it again.
    std::string pattern = b.substr(block::kPattern, 11);
    // Filters by this block's own pattern, since the slot may hold the matches of a different one.
    DirView view = read_dir(s.dir, [&](const std::string& n) { return fcb_match(pattern, name_fcb(n)); });
    if (view.error == ENOENT || view.error == ENOTDIR) return result::kNoMoreFiles;
    if (view.error) return critical_result(view.error);
    s.entries = std::move(view.entries);
    // Raised again so that the other search notices in turn; two interleaved searches each re-read
    // on every switch.
    s.generation++;
    put16(b, block::kState + 2, s.generation);
  }
  // Go on after the name found last: every match once, in name order.
  std::string found(&b[block::kName], strnlen(&b[block::kName], 13));
  // Needs no exact hit: if B.TXT was found last and has since been deleted, the search goes on
  // with the next greater name.
  auto next = std::upper_bound(s.entries.begin(), s.entries.end(), found,
                               [](const std::string& n, const DirEntry& e) { return n < e.name; });
  int r = emit(b, s.entries, static_cast<size_t>(next - s.entries.begin()));
  return r < 0 ? result::kNoMoreFiles : r;
}

}  // namespace pc::dos
