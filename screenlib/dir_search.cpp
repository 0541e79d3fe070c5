/*
 * Runs DOS directory searches and decodes their results. FindFirst and FindNext hand the caller's
 * block to the DOS layer and report through result; the Found functions read their fields from
 * that same block.
 */
#include "screenlib/dir_search.h"

#include <cstdio>

#include "platform/dos/find.h"

namespace screenlib {

namespace {

namespace blk = pc::dos::block;

// Longest pattern DOS takes: the work buffer is 80 bytes with its zero byte.
constexpr size_t kMaxPattern = 79;

// Bytes past the end read as 0, so the numeric fields of a short block decode without overrunning
// it.
unsigned byte_at(const SearchBlock& b, size_t i) { return i < b.size() ? static_cast<uint8_t>(b[i]) : 0; }
unsigned word_at(const SearchBlock& b, size_t i) { return byte_at(b, i) | byte_at(b, i + 1) << 8; }

}  // namespace

void FindFirst(pc::Machine& m, SearchBlock& block, const std::string& pattern, int attr, int& result) {
  std::string p = pattern.substr(0, pattern.find('\0'));
  if (p.size() > kMaxPattern) p.resize(kMaxPattern);
  // An empty pattern never reaches DOS, and the block stays as it was.
  if (p.empty()) {
    result = pc::dos::result::kFileNotFound;
    return;
  }
  result = pc::dos::find_first(m, block, p, attr);
}

void FindNext(pc::Machine& m, SearchBlock& block, int& result) { result = pc::dos::find_next(m, block); }

int FoundAttr(const SearchBlock& block) { return static_cast<int>(byte_at(block, blk::kAttr)); }

std::string FoundDate(const SearchBlock& block) {
  unsigned d = word_at(block, blk::kDate);
  char text[16];
  // Day, month and years since 1980 take 5, 4 and 7 bits from the bottom up: 0x5A21 gives
  // 01-01-2025.
  std::snprintf(text, sizeof text, "%02u-%02u-%04u", (d >> 5) & 0x0F, d & 0x1F, 1980 + (d >> 9));
  return text;
}

std::string FoundTime(const SearchBlock& block) {
  unsigned t = word_at(block, blk::kTime);
  char text[16];
  // Seconds are stored halved, so 29 prints as 58.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", t >> 11, (t >> 5) & 0x3F, (t & 0x1F) * 2);
  return text;
}

std::string FoundName(const SearchBlock& block) {
  std::string name;
  for (size_t i = blk::kName; i < block.size() && i < blk::kName + 80 && block[i] != '\0'; ++i)
    name += block[i];
  return name;
}

int32_t FoundSize(const SearchBlock& block) {
  uint32_t lo = word_at(block, blk::kFileSize), hi = word_at(block, blk::kFileSize + 2);
  // Sizes from 2 GB up come out negative.
  return static_cast<int32_t>(lo | hi << 16);
}

}  // namespace screenlib
