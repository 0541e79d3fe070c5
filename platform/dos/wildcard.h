#pragma once
// DOS wildcard matching on the 11-character 8 + 3 form of names.
#include <optional>
#include <string>

namespace pc::dos {

// The 11-character form of a pattern (the last path component): upper case, blank padded,
// "*" filling its part with "?", too-long parts cut. nullopt for an invalid pattern
// (a second dot, a forbidden character).
std::optional<std::string> pattern_fcb(const std::string& pattern);

// The 11-character form of an 8.3 name.
std::string name_fcb(const std::string& name);

// True when the 11-character pattern matches the 11-character name ("?" matches anything,
// the padding included).
bool fcb_match(const std::string& pattern11, const std::string& name11);

// True when `pattern` (only its last path component counts) matches the 8.3 `name`.
bool wildcard_match(const std::string& pattern, const std::string& name);

}  // namespace pc::dos
