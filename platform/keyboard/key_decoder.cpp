#include "platform/keyboard/key_decoder.h"

#include "platform/keyboard/keyboard.h"
#include "platform/cp437/cp437.h"

namespace pc {
namespace {

// Keys that terminals send as sequences, with their DOS scan codes: plain, Shift, Ctrl, Alt.
struct Ext {
  int plain, shift, ctrl, alt;
};
constexpr Ext kUp{72, 72, 141, 152}, kDown{80, 80, 145, 160}, kRight{77, 77, 116, 157},
    kLeft{75, 75, 115, 155}, kHome{71, 71, 119, 151}, kEnd{79, 79, 117, 159}, kPgUp{73, 73, 132, 153},
    kPgDn{81, 81, 118, 161}, kIns{82, 82, 146, 162}, kDel{83, 83, 147, 163}, kF11{133, 135, 137, 139},
    kF12{134, 136, 138, 140};
constexpr Ext fkey(int n) {  // F1..F10
  return {58 + n, 83 + n, 93 + n, 103 + n};
}
// rxvt and the Linux console number Shift+F3..F10 as keys of their own (F13..F20).
constexpr Ext shifted_fkey(int n) { return {83 + n, 83 + n, 93 + n, 103 + n}; }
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
    case 1:
    case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4:
    case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return fkey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return fkey(n - 11);
    case 23: return kF11;
    case 24: return kF12;
    case 25:
    case 26: return shifted_fkey(n - 22);
    case 28:
    case 29: return shifted_fkey(n - 23);
    case 31:
    case 32:
    case 33:
    case 34: return shifted_fkey(n - 24);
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

// The key a terminal's "ESC c" stands for (Alt held while c was typed), as the enhanced PC
// keyboard gives it: 0 and a scan code (the Alt table ignores Shift and Ctrl), or -1.
int alt_scan(unsigned char c) {
  if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
  switch (c) {
    case 0x7F:
    case '\b': return 14;  // Backspace
    case '\t': return 165;
    case '\r': return 28;
    default: break;
  }
  if (c >= 1 && c <= 26) return kLetterScan[c - 1];  // Ctrl+Alt+letter
  // The digit row and its shifted signs (US layout), then the other signs.
  static constexpr unsigned char kRow[] = "1234567890-=";
  static constexpr unsigned char kShiftedRow[] = "!@#$%^&*()_+";
  for (int i = 0; i < 12; ++i)
    if (c == kRow[i] || c == kShiftedRow[i]) return 120 + i;
  switch (c) {
    case '{': return 26;  // "ESC [" is a sequence, so only Alt+Shift+[ comes through
    case ']':
    case '}': return 27;
    case ';':
    case ':': return 39;
    case '\'':
    case '"': return 40;
    case '`':
    case '~': return 41;
    case '\\':
    case '|': return 43;
    case ',':
    case '<': return 51;
    case '.':
    case '>': return 52;
    case '/':
    case '?': return 53;
    default: return -1;
  }
}

// st with its keypad in numeric mode sends bare sequences for the editing keys.
struct Bare {
  char final;
  int param;  // -1: none
  const Ext* key;
  int mod;
};
constexpr Bare kBare[] = {
    {'P', -1, &kDel, 1}, {'h', 4, &kIns, 1},  {'l', 4, &kIns, 2},  {'L', -1, &kIns, 5}, {'M', -1, &kDel, 5},
    {'K', 2, &kDel, 2},  {'J', -1, &kEnd, 5}, {'K', -1, &kEnd, 2}, {'J', 2, &kHome, 2},
};

// Longer than any key: what a terminal would never send is dropped, through its final byte.
constexpr size_t kMaxSequence = 256;

enum class Kind { kKey, kDrop, kNeed, kOverlong };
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
    if (i >= kMaxSequence) return {Kind::kOverlong, i, {}};
    if (i >= s.size()) return {Kind::kNeed, 0, {}};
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
  if (final == '$' || final == '^' || final == '@')  // rxvt: Shift, Ctrl, Ctrl+Shift
    return key(len, with_mods(tilde_key(params[0]), final == '$' ? 2 : final == '^' ? 5 : 6));
  if (count == 0) {
    for (const Bare& b : kBare) {
      if (b.final == final && b.param == (digits ? params[0] : -1)) {
        int m = alt ? 1 + ((b.mod - 1) | 2) : b.mod;
        return key(len, with_mods(*b.key, m));
      }
    }
  }
  if (final == 'Z' && !digits) return key(len, key::ext(15));  // Shift+Tab
  if (final >= 'a' && final <= 'd' && !digits)                 // rxvt Shift+arrows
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
  if (c < 0x40 || c > 0x7E) {
    // No final byte: a bare ESC O is Alt+O, and the byte after it is read anew.
    if (i == 2) return key(2, key::ext(kLetterScan['o' - 'a']));
    return key(i, "");
  }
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
    case 'X': return key(len, "=");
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
  for (size_t i = 1; i < need; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return key(i, "");
  // Overlong forms (C0 AF for "/"), surrogates and code points past U+10FFFF are no text.
  Utf8Char u = utf8_char_at(s.substr(0, need), 0);
  if (u.length != need) return key(need, "");
  int b = cp437_from_unicode(u.code);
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
    if (n == '[')
      p = parse_csi(s, false);
    else if (n == 'O')
      p = parse_ss3(s, false);
    else if (n == 0x1B && s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
      // rxvt's Alt+key: ESC before a whole sequence.
      p = s[2] == '[' ? parse_csi(s.substr(1), true) : parse_ss3(s.substr(1), true);
      if (p.kind != Kind::kNeed)
        p.len += 1;
      else if (final)
        return key(1, key::kEsc);
      return p;
    } else if (n == 0x1B && s.size() == 2 && !final) {
      return {Kind::kNeed, 0, {}};
    } else if (n == ' ') {
      return key(2, " ");  // Alt+Space types a space
    } else if (int scan = alt_scan(static_cast<unsigned char>(n)); scan >= 0) {
      return key(2, key::ext(scan));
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

}  // namespace

void KeyDecoder::run(bool final, std::vector<std::string>& out) {
  size_t pos = 0;
  while (pos < held_.size()) {
    if (skipping_) {
      // The rest of an overlong sequence: its parameters and intermediates, then its final
      // byte. A control byte ends it and is read anew, as inside a sequence.
      auto c = static_cast<unsigned char>(held_[pos]);
      if (c >= 0x20 && c <= 0x3F) {
        ++pos;
        continue;
      }
      skipping_ = false;
      if (c >= 0x40 && c <= 0x7E) ++pos;
      continue;
    }
    Parsed p = parse(std::string_view(held_).substr(pos), final);
    if (p.kind == Kind::kNeed) break;
    if (p.kind == Kind::kKey) out.push_back(std::move(p.key));
    if (p.kind == Kind::kOverlong) skipping_ = true;
    pos += p.len;
  }
  held_.erase(0, pos);
  if (final) skipping_ = false;
}

void KeyDecoder::feed(const std::string& bytes, int64_t now_us, std::vector<std::string>& out) {
  held_ += bytes;
  run(false, out);
  if (pending()) held_since_ = now_us;
}

void KeyDecoder::flush(int64_t now_us, std::vector<std::string>& out) {
  if (pending() && now_us >= deadline_us()) run(true, out);
}

}  // namespace pc
