/*
 * Maps each code page 437 byte to the UTF-8 text of its glyph, control codes included, through a
 * table of 256 strings built once on first use. cp437_glyph looks up one byte, and cp437_to_utf8
 * joins the glyphs of a whole string.
 */
#include "terminal/cp437.h"

#include <array>

namespace pc {
namespace {

// Rows of 16 glyphs; the printable ASCII rows are filled in by the builder below.
constexpr const char* kLow[32] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

constexpr const char* kHigh[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " "};

struct Table {
  std::array<std::string, 256> glyph;
  Table() {
    for (int b = 0; b < 256; ++b) {
      // Byte 0 becomes a space, not a NUL. From 128 on the index is shifted: 0xDB is 219, so
      // kHigh[91], the full block.
      if (b < 32) glyph[b] = kLow[b];
      else if (b == 127) glyph[b] = "⌂";
      else if (b < 128) glyph[b] = std::string(1, static_cast<char>(b));
      else glyph[b] = kHigh[b - 128];
    }
  }
};

const Table& table() {
  static const Table t;
  return t;
}

}  // namespace

// The view points into the static table, so it stays valid after the call.
std::string_view cp437_glyph(uint8_t b) { return table().glyph[b]; }

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  // A lower bound only: a glyph takes one to three bytes.
  out.reserve(bytes.size());
  for (char c : bytes) out += cp437_glyph(static_cast<uint8_t>(c));
  return out;
}

}  // namespace pc
