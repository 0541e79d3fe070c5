/*
 * Translates between DOS file names and host paths. One group of functions works on text alone:
 * converting to code page 437, checking 8.3 form, cutting a typed name to size, splitting off
 * drive and directory. resolve builds on them, trying the name as given before it searches the
 * directory's DOS view, and name_for_create falls back to the given name when resolve finds
 * nothing.
 */
#include "platform/dos/names.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "platform/dos/directory.h"
#include "platform/cp437/cp437.h"

namespace pc::dos {

namespace {

// NUL has to be caught by the first test, since strchr would find the string's terminator. Dot,
// "?" and "*" are left to the callers, as parse_name lets wildcards through.
bool forbidden(unsigned char c) { return c <= ' ' || std::strchr("\"+=,;:<>[]|/\\", c) != nullptr; }

// A regular file, or a symlink to one.
bool is_plain_file(const std::filesystem::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> host_name_to_cp437(const std::string& host) {
  std::string out;
  for (size_t i = 0; i < host.size();) {
    auto b = static_cast<unsigned char>(host[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // Strict UTF-8: no stray continuation bytes, overlong forms or surrogates.
    Utf8Char u = utf8_char_at(host, i);
    if (u.length == 0) return std::nullopt;
    int cp = cp437_from_unicode(u.code);
    // Refuses negative results and ASCII ones alike, so a non-ASCII character can't turn into a
    // dot or slash.
    if (cp < 0x80) return std::nullopt;
    out += static_cast<char>(cp);
    i += u.length;
  }
  return out;
}

// Avoids toupper, whose result depends on the locale; code page 437 bytes such as 0x82 stay
// unchanged.
std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool is_valid_83(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  // Also catches a second dot: "A.B.C" gives the extension "B.C", which passes the length check.
  for (unsigned char c : base + ext)
    if (forbidden(c) || c == '.' || c == '?' || c == '*' || c == 0x7F) return false;
  return true;
}

std::optional<std::string> parse_name(const std::string& text) {
  size_t sep = text.find_last_of("\\/");
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  if (sep == std::string::npos && text.size() >= 2 && text[1] == ':') start = 2;
  std::string dir = text.substr(0, start);
  std::string last = text.substr(start);
  size_t dot = last.find('.');
  std::string base = last.substr(0, dot);
  std::string ext;
  // For "q-vga.q.dat" the dots are at 5 and 7, so one character, "q", is taken. Without a second
  // dot the count becomes huge and substr stops at the end.
  if (dot != std::string::npos) ext = last.substr(dot + 1, last.find('.', dot + 1) - dot - 1);
  // Runs before the cut, so a forbidden character past the eighth place still rejects the name.
  for (unsigned char c : base + ext)
    if (forbidden(c)) return std::nullopt;
  if (base.empty()) return std::nullopt;
  base.resize(std::min<size_t>(base.size(), 8));
  ext.resize(std::min<size_t>(ext.size(), 3));
  return dir + base + (ext.empty() ? "" : "." + ext);
}

char drive_letter(const std::string& name) {
  if (name.size() < 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
}

void split_path(const std::string& name, std::filesystem::path& dir, std::string& last) {
  std::string s = name;
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) s.erase(0, 2);
  size_t sep = s.find_last_of("\\/");
  if (sep == std::string::npos) {
    dir = ".";
    last = s;
    return;
  }
  std::string d = s.substr(0, sep);
  for (char& c : d)
    if (c == '\\') c = '/';
  // An empty directory part with a separator, as in "\foo", means the root, not the current
  // directory.
  dir = d.empty() ? std::filesystem::path("/") : std::filesystem::path(d);
  last = s.substr(sep + 1);
}

std::optional<std::filesystem::path> resolve(const std::string& name) {
  std::filesystem::path dir;
  std::string last;
  split_path(name, dir, last);
  if (last.empty() || (drive_letter(name) && drive_letter(name) != 'C')) return std::nullopt;
  std::filesystem::path exact = dir / last;
  if (is_plain_file(exact)) return exact;
  std::string want = upper_ascii(last);
  if (!is_valid_83(want)) return std::nullopt;
  // The view's names are in upper case, so comparing with the upper-cased name ignores case; the
  // path returned uses the host's own spelling.
  DirView view = read_dir(dir, [&](const std::string& n) { return n == want; });
  if (view.entries.empty()) return std::nullopt;
  return dir / view.entries.front().host_name;
}

std::filesystem::path name_for_create(const std::string& name) {
  // Replacing "Other.Txt" through "OTHER.TXT" keeps the one file instead of adding a second that
  // differs in case. Nothing is created here, neither file nor directory.
  if (auto found = resolve(name)) return *found;
  std::filesystem::path dir;
  std::string last;
  split_path(name, dir, last);
  return dir / last;
}

}  // namespace pc::dos
