#pragma once
// The directory search helper: DOS find first / find next in a caller-owned search block
// (a string of at least 43 bytes in DOS's find-data layout) and readers of the found entry.
// Failures come back as result codes, never as messages or prompts: 0 success, 2 file not
// found, 3 path not found, 18 no more files, 19 + the critical-error code for a directory the
// host cannot read (21 drive not ready, 31 general failure).
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace screenlib {

using SearchBlock = std::string;

// Starts a search in m's DOS for pattern (a path with wildcards, cut to 79 characters or at
// a zero byte) with DOS search attributes attr; the first match is in block, the code in
// result.
void FindFirst(pc::Machine& m, SearchBlock& block, const std::string& pattern, int attr, int& result);
// The next match of the same search (same block, same machine) into block; the code in result.
void FindNext(pc::Machine& m, SearchBlock& block, int& result);

// Readers of the found entry (meaningful after a call that gave 0; they check nothing).
int FoundAttr(const SearchBlock& block);
// "MM-DD-YYYY".
std::string FoundDate(const SearchBlock& block);
// "HH:MM:SS".
std::string FoundTime(const SearchBlock& block);
// The name as DOS wrote it, such as "README.TXT".
std::string FoundName(const SearchBlock& block);
// The size in bytes.
int32_t FoundSize(const SearchBlock& block);

}  // namespace screenlib
