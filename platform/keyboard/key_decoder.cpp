#include "keyboard/key_decoder.h"

#include "keyboard/keyboard.h"
#include "terminal/cp437.h"

namespace pc {
namespace {

// Keys that terminals send as sequences, with their DOS scan codes: plain, Shift, Ctrl, Alt.
struct Ext {
  int plain, shift, ctrl, alt;
};
constexpr Ext kUp{72, 72, 141, 152}, kDown{80, 80, 145, 160}, kRight{77, 77, 116, 157},
    kLeft{75, 75, 115, 155}, kHome{71, 71, 119, 151}, kEnd{79, 79, 117, 159},
    kPgUp{73, 73, 132, 153}, kPgDn{81, 81, 118, 161}, kIns{82, 82, 146, 162}, kDel{83, 83, 147, 163},
    kF11{133, 135, 137, 139}, kF12{134, 136, 138, 140};
constexpr Ext fkey(int n) {  // F1..F10
  return {58 + n, 83 + n, 93 + n, 103 + n};
}
constexpr Ext kNone{-1, -1, -1, -1};

// xterm's modifier parameter: 1 + (Shift 1 | Alt 2 | Ctrl 4). DOS gives Alt the first word.
std::string with_mods(const Ext& k, int mod) {
  if (k.plain < 0) return {};
  int bits = mod > 1 ? mod - 1 : 0;
  int scan = (bits & 2) ? k.alt : (bits & 4) ? k.ctrl : (bits & 1) ? k.shift : k.plain;
  return key::ext(scan);
}

Ext tilde_key(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: case 12: case 13: case 14: case 15: return fkey(n - 10);
    case 17: case 18: case 19: case 20: case 21: return fkey(n - 11);
    case 23: return kF11;
    case 24: return kF12;
    default: return kNone;
  }
}

Ext letter_key(char c) {
  switch (c) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return fkey(1);
    case 'Q': return fkey(2);
    case 'R': return fkey(3);
    case 'S': return fkey(4);
    default: return kNone;
  }
}

// BIOS scan codes of the letters, for Alt+letter.
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

enum class Kind { kKey, kDrop, kNeed };
struct Parsed {
  Kind kind;
  size_t len;
  std::string key;
};

Parsed key(size_t len, std::string k) { return {k.empty() ? Kind::kDrop : Kind::kKey, len, std::move(k)}; }

// A CSI sequence starting at s[0] = ESC, s[1] = '['. alt: it came after an extra ESC.
Parsed parse_csi(std::string_view s, bool alt) {
  if (s.size() < 3) return {Kind::kNeed, 0, {}};
  if (s[2] == '[') {  // Linux console F1-F5: CSI [ A..E
    if (s.size() < 4) return {Kind::kNeed, 0, {}};
    char c = s[3];
    return key(4, c >= 'A' && c <= 'E' ? with_mods(fkey(c - 'A' + 1), alt ? 3 : 1) : "");
  }
  size_t i = 2;
  int params[4] = {0, 0, 0, 0};
  int count = 0;
  bool digits = false, odd = false;
  for (;; ++i) {
    if (i >= s.size()) return i > 256 ? key(i, "") : Parsed{Kind::kNeed, 0, {}};
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= '0' && c <= '9') {
      if (count < 4) params[count] = params[count] * 10 + (c - '0');
      if (params[count < 4 ? count : 3] > 10000) params[count < 4 ? count : 3] = 10000;
      digits = true;
    } else if (c == ';') {
      ++count;
    } else if (c == '$' && digits && !odd) {
      break;  // rxvt ends its shifted editing keys with '$' (an intermediate elsewhere)
    } else if (c >= 0x3C && c <= 0x3F) {
      odd = true;  // private parameter forms (<, =, >, ?) are no keys
    } else if (c >= 0x20 && c <= 0x2F) {
      odd = true;  // intermediates
    } else if (c >= 0x40 && c <= 0x7E) {
      break;
    } else {
      return key(i, "");  // a control byte breaks the sequence; what follows is parsed anew
    }
  }
  size_t len = i + 1;
  char final = s[i];
  if (odd) return key(len, "");
  int mod = count >= 1 ? params[1] : 1;
  if (alt) mod = 1 + ((mod > 1 ? mod - 1 : 0) | 2);
  if (final == '~') return key(len, with_mods(tilde_key(params[0]), mod));
  if (final == '$' || final == '^')  // rxvt: shifted and controlled editing keys
    return key(len, with_mods(tilde_key(params[0]), final == '$' ? 2 : 5));
  if (final == 'Z' && !digits) return key(len, key::ext(15));  // Shift+Tab
  if (final >= 'a' && final <= 'd' && !digits)  // rxvt Shift+arrows
    return key(len, with_mods(letter_key(static_cast<char>(final - 'a' + 'A')), 2));
  if (!digits || params[0] == 1) return key(len, with_mods(letter_key(final), mod));
  return key(len, "");
}

// SS3: ESC O, optional modifier digits, a final byte.
Parsed parse_ss3(std::string_view s, bool alt) {
  size_t i = 2;
  int mod = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 6) mod = mod * 10 + (s[i++] - '0');
  if (i >= s.size()) return {Kind::kNeed, 0, {}};
  char c = s[i];
  size_t len = i + 1;
  if (mod == 0) mod = 1;
  if (alt) mod = 1 + ((mod - 1) | 2);
  if (c >= 'a' && c <= 'd')  // rxvt Ctrl+arrows
    return key(len, with_mods(letter_key(static_cast<char>(c - 'a' + 'A')), 5));
  // The keypad in application mode (should it be on): digits, operators, Enter.
  if (c >= 'p' && c <= 'y') return key(len, std::string(1, static_cast<char>('0' + (c - 'p'))));
  switch (c) {
    case 'M': return key(len, "\r");
    case 'j': return key(len, "*");
    case 'k': return key(len, "+");
    case 'm': return key(len, "-");
    case 'n': return key(len, ".");
    case 'o': return key(len, "/");
    case 'l': return key(len, ",");
    default: return key(len, with_mods(letter_key(c), mod));
  }
}

// UTF-8 text typed by the user, as its code page 437 byte.
Parsed parse_utf8(std::string_view s) {
  auto c0 = static_cast<unsigned char>(s[0]);
  size_t need = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 1;
  if (need == 1 || c0 >= 0xF8) return key(1, "");  // a stray continuation byte
  if (s.size() < need) {
    for (size_t i = 1; i < s.size(); ++i)
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return key(i, "");
    return {Kind::kNeed, 0, {}};
  }
  char32_t cp = c0 & (0x7F >> need);
  for (size_t i = 1; i < need; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return key(i, "");
    cp = cp << 6 | (c & 0x3F);
  }
  int b = cp437_from_unicode(cp);
  return key(need, b < 0 ? "" : std::string(1, static_cast<char>(b)));
}

// One key from the front of s. final: no more bytes will come (the timeout passed), so an
// unfinished sequence is decided now.
Parsed parse(std::string_view s, bool final) {
  auto c = static_cast<unsigned char>(s[0]);
  if (c == 0x1B) {
    if (s.size() == 1) return final ? key(1, key::kEsc) : Parsed{Kind::kNeed, 0, {}};
    char n = s[1];
    Parsed p{Kind::kNeed, 0, {}};
    if (n == '[') p = parse_csi(s, false);
    else if (n == 'O') p = parse_ss3(s, false);
    else if (n == 0x1B && s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
      // rxvt's Alt+key: ESC before a whole sequence.
      p = s[2] == '[' ? parse_csi(s.substr(1), true) : parse_ss3(s.substr(1), true);
      if (p.kind != Kind::kNeed) p.len += 1;
      else if (final) return key(1, key::kEsc);
      return p;
    } else if (n == 0x1B && s.size() == 2 && !final) {
      return {Kind::kNeed, 0, {}};
    } else if ((n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z')) {
      return key(2, key::ext(kLetterScan[(n | 0x20) - 'a']));
    } else if (n >= '1' && n <= '9') {
      return key(2, key::ext(120 + (n - '1')));
    } else if (n == '0') {
      return key(2, key::ext(129));
    } else {
      return key(1, key::kEsc);  // Esc, then whatever came after it
    }
    if (p.kind == Kind::kNeed && final) {
      // ESC O alone is Alt+O; any other unfinished sequence is dropped whole.
      if (n == 'O' && s.size() == 2) return key(2, key::ext(kLetterScan['o' - 'a']));
      return key(s.size(), "");
    }
    return p;
  }
  if (c == 0x7F) return key(1, key::kBackspace);
  if (c == 0x00) return key(1, key::ext(3));  // Ctrl+@
  if (c >= 0x80) {
    Parsed p = parse_utf8(s);
    if (p.kind == Kind::kNeed && final) return key(s.size(), "");
    return p;
  }
  return key(1, std::string(1, static_cast<char>(c)));
}

void run(std::string& held, bool final, std::vector<std::string>& out) {
  size_t pos = 0;
  while (pos < held.size()) {
    Parsed p = parse(std::string_view(held).substr(pos), final);
    if (p.kind == Kind::kNeed) break;
    if (p.kind == Kind::kKey) out.push_back(std::move(p.key));
    pos += p.len;
  }
  held.erase(0, pos);
}

}  // namespace

void KeyDecoder::feed(const std::string& bytes, int64_t now_us, std::vector<std::string>& out) {
  held_ += bytes;
  run(held_, false, out);
  if (!held_.empty()) held_since_ = now_us;
}

void KeyDecoder::flush(int64_t, std::vector<std::string>& out) { run(held_, true, out); }

}  // namespace pc
