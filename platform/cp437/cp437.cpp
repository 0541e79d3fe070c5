/*
 * Converts between code page 437 bytes, their glyphs as UTF-8 and Unicode code points. One table
 * of 256 glyph strings, built on first use, serves the forward direction; the reverse map is made
 * from it by decoding the glyphs, so a change to a glyph reaches both directions.
 * cp437_from_unicode narrows the reverse answer, while cp437_wire_byte has a byte table of its
 * own.
 */
#include "platform/cp437/cp437.h"

#include <array>
#include <unordered_map>

namespace pc {
namespace {

// Rows of 16 glyphs; the printable ASCII rows are filled in by the builder below.
constexpr const char* kLow[32] = {" ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙",
                                  "♂", "♀", "♪", "♫", "☼", "►", "◄", "↕", "‼", "¶", "§",
                                  "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

constexpr const char* kHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " "};

struct Table {
  std::array<std::string, 256> glyph;
  Table() {
    // The order of the tests matters: 127 has to be caught before the plain ASCII case. From 128
    // on the index is shifted, so 82h reads kHigh[2], é.
    for (int b = 0; b < 256; ++b) {
      if (b < 32)
        glyph[b] = kLow[b];
      else if (b == 127)
        glyph[b] = "⌂";
      else if (b < 128)
        glyph[b] = std::string(1, static_cast<char>(b));
      else
        glyph[b] = kHigh[b - 128];
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

std::string_view cp437_glyph(uint8_t b) { return table().glyph[b]; }

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) out += cp437_glyph(static_cast<uint8_t>(c));
  return out;
}

}  // namespace pc

namespace pc {

int cp437_from_glyph(char32_t u) {
  static const auto reverse = [] {
    std::unordered_map<char32_t, int> t;
    t.emplace(U' ', 0x20);  // before 00h and FFh, which look the same
    for (int b = 0; b < 256; ++b) {
      std::string_view g = cp437_glyph(static_cast<uint8_t>(b));
      // emplace leaves an existing entry alone, so the lowest byte wins for a repeated glyph.
      // One-byte glyphs are taken as they are, because utf8_char_at decodes only sequences of two
      // to four bytes.
      t.emplace(g.size() == 1 ? static_cast<char32_t>(g[0]) : utf8_char_at(g, 0).code, b);
    }
    return t;
  }();
  auto it = reverse.find(u);
  return it == reverse.end() ? -1 : it->second;
}

int cp437_from_unicode(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<int>(u);
  int b = cp437_from_glyph(u);
  // Control-code pictures and the house are refused here: U+263A maps to 01h in cp437_from_glyph
  // but gives -1.
  return b >= 0x80 && b < 0xFF ? b : -1;
}

Utf8Char utf8_char_at(std::string_view s, size_t i) {
  // Reading past the end yields 0, which fails the continuation test below, so a cut-off character
  // gives length 0.
  auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  unsigned c = at(i);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (n == 0) return {0, 0};
  // The mask strips the length bits from the lead byte: for C3 A9, n is 2, C3h & 1Fh is 3, and 3
  // << 6 | 29h gives E9h, é.
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return {0, 0};
    cp = cp << 6 | (at(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
  return {n, cp};
}

std::string_view cp437_wire_byte(uint8_t b) {
  static const auto table = [] {
    std::array<char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<char>(i);
    t[0x00] = ' ';
    t[0x07] = static_cast<char>(0xF9);  // bullet: small middle dot
    t[0x08] = static_cast<char>(0xDB);  // inverse bullet: full block
    t[0x09] = 'o';                      // circle
    t[0x0A] = static_cast<char>(0xDB);  // inverse circle: full block
    t[0x0C] = '+';                      // female sign
    t[0x0D] = 0x0E;                     // note: double note
    t[0x1B] = 0x11;                     // left arrow: left pointer
    t[0x7F] = '^';                      // house
    return t;
  }();
  // The view points into the static table, so it stays valid after the call.
  return std::string_view(&table[b], 1);
}

}  // namespace pc
