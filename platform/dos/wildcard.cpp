/*
 * Matches DOS wildcards by bringing pattern and name to the same fixed form of 8 + 3 characters,
 * then comparing position by position. wildcard_match runs the whole path: pattern_fcb may refuse
 * the pattern, name_fcb converts the name without checking it, and fcb_match compares the two.
 */
#include "platform/dos/wildcard.h"

#include <cstring>

namespace pc::dos {

namespace {

// Fills one part (name or extension) of the 11-character form.
void fill_part(std::string& out, const std::string& part, size_t width) {
  std::string f;
  for (char c : part) {
    if (f.size() == width) break;
    if (c == '*') {
      // Whatever follows "*" in the same part is ignored, so "*A.TXT" matches "ZZZ.TXT".
      f.resize(width, '?');
      break;
    }
    f += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // Blanks stand for absent characters and "?" matches them, so "*.AN?" accepts "FOO.AN".
  f.resize(width, ' ');
  out += f;
}

std::string last_component(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  std::string s = sep == std::string::npos ? path : path.substr(sep + 1);
  if (sep == std::string::npos && s.size() >= 2 && s[1] == ':') s.erase(0, 2);
  return s;
}

}  // namespace

std::optional<std::string> pattern_fcb(const std::string& pattern) {
  std::string last = last_component(pattern);
  size_t dot = last.find('.');
  if (dot != std::string::npos && last.find('.', dot + 1) != std::string::npos) return std::nullopt;
  for (unsigned char c : last)
    if (c < ' ' || c == ' ' || std::strchr("\"+=,;:<>[]|", c)) return std::nullopt;
  std::string out;
  fill_part(out, last.substr(0, dot), 8);
  // A pattern without a dot gets a blank extension, which is why "*" matches "README" but not
  // "FOO.ANS".
  fill_part(out, dot == std::string::npos ? "" : last.substr(dot + 1), 3);
  return out;
}

std::string name_fcb(const std::string& name) {
  size_t dot = name.find('.');
  std::string out;
  fill_part(out, name.substr(0, dot), 8);
  fill_part(out, dot == std::string::npos ? "" : name.substr(dot + 1), 3);
  return out;
}

bool fcb_match(const std::string& pattern11, const std::string& name11) {
  if (pattern11.size() != 11 || name11.size() != 11) return false;
  for (size_t i = 0; i < 11; ++i)
    if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
  return true;
}

bool wildcard_match(const std::string& pattern, const std::string& name) {
  auto p = pattern_fcb(pattern);
  return p && fcb_match(*p, name_fcb(name));
}

}  // namespace pc::dos
