/*
 * Converts UTF-8 text into code page 437 bytes, as plain text or as an ANSI screen. Utf8ToCp437
 * reads one character at a time for both. TextToCp437 runs it over a whole text; ArtToAnsi first
 * fills a grid of cells from the header, the characters and the colour layers, then writes the
 * grid out row by row or shuffled. While writing, it tracks the attribute the console is in, so
 * that Sgr sends only what changes.
 */
#include "art_source.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <vector>

#include "palette.h"
#include "terminal/cp437.h"
#include "tool_error.h"

namespace packtool {

namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The defaults make a grey-on-black space, the one cell that ArtToAnsi treats as blank.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

// SGR text that takes the console from attribute `from` to `to`.
std::string Sgr(int from, int to) {
  // The attribute has blue in bit 0 and red in bit 2, ANSI the other way round: colour 1 becomes
  // 34, colour 4 becomes 31.
  static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string s;
  // Bold and blink are switched off here only by a full reset, which loses the colours as well, so
  // both are sent again: 1Eh to 17h gives "0;37;44".
  bool reset = ((from & 0x08) && !(to & 0x08)) || ((from & 0x80) && !(to & 0x80));
  if (reset) from = 0x07, s = "0";
  auto add = [&](const std::string& p) { s += (s.empty() ? "" : ";") + p; };
  if ((to & 0x08) && !(from & 0x08)) add("1");
  if ((to & 0x80) && !(from & 0x80)) add("5");
  if ((to & 7) != (from & 7) || reset) add(std::to_string(30 + order[to & 7]));
  if (((to >> 4) & 7) != ((from >> 4) & 7) || reset) add(std::to_string(40 + order[(to >> 4) & 7]));
  return s.empty() ? "" : "\x1b[" + s + "m";
}

}  // namespace

int Utf8ToCp437(const std::string& s, size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || pos + n > s.size()) {
    ++pos;
    return -1;
  }
  // The mask keeps the payload bits of the lead byte: 1Fh, 0Fh or 07h for 2, 3 or 4 bytes. E2 96
  // 88 builds up as 2h, 96h, 2588h.
  char32_t u = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[pos + k]);
    if ((t & 0xC0) != 0x80) {
      // Stops at the byte that broke the sequence, since it may begin the next character.
      pos += k;
      return -1;
    }
    u = u << 6 | (t & 0x3F);
  }
  std::string_view text(s.data() + pos, n);
  pos += n;
  int b = pc::cp437_from_unicode(u);
  // The glyphs of the control codes (faces, suits, arrows) are looked up here.
  for (int k = 1; b < 0 && k < 0x80; k = k == 0x1F ? 0x7F : k + 1) {
    if (pc::cp437_glyph(static_cast<uint8_t>(k)) == text) b = k;
  }
  return b;
}

std::string TextToCp437(const std::string& text, const std::string& name) {
  std::string out;
  int line = 1, col = 1;
  for (size_t p = 0; p < text.size();) {
    // Carriage returns are dropped and each LF writes its own, so LF and CR LF sources give the
    // same bytes.
    if (text[p] == '\r') {
      ++p;
      continue;
    }
    if (text[p] == '\n') {
      out += "\r\n";
      ++p, ++line, col = 1;
      continue;
    }
    size_t at = p;
    int b = Utf8ToCp437(text, p);
    // 1Ah has a glyph, the right arrow, but as Ctrl-Z it would end the text for DOS readers, so it
    // is refused too.
    if (b < 0 || b == 0x1A) {
      throw ToolError(name, line, "column " + std::to_string(col) + ": \"" + text.substr(at, p - at) +
                                      "\" has no code page 437 glyph");
    }
    out.push_back(static_cast<char>(b));
    ++col;
  }
  return out;
}

std::string ArtToAnsi(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  std::string section;
  std::vector<std::vector<Cell>> cells;
  std::map<int, int> fgmap, bgmap;
  bool scatter = false;
  unsigned seed = 1;
  // Rows read so far in each colour layer; after parsing they tell which rows a layer left out.
  size_t fg_row = 0, bg_row = 0;
  auto fail = [&](const std::string& what) { throw ToolError(name, line, what); };
  while (std::getline(in, raw)) {
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A row that is exactly one of these words starts a section, even in the middle of a layer.
    if (raw == "chars" || raw == "fg" || raw == "bg") {
      section = raw;
      continue;
    }
    if (section.empty()) {
      std::istringstream w(raw);
      std::string key;
      if (!(w >> key) || key[0] == '#') continue;
      if (key == "order") {
        std::string v;
        w >> v;
        if (v != "rows" && v != "scatter") fail("order is rows or scatter");
        scatter = v == "scatter";
      } else if (key == "seed") {
        w >> seed;
      } else if (key == "fgmap" || key == "bgmap") {
        // fgmap GLYPHS DIGIT: cells with these glyphs take the colour where the layer has "."
        std::string glyphs, digit;
        if (!(w >> glyphs >> digit) || digit.size() != 1 || Digit(digit[0]) < 0) {
          fail(key + " takes glyphs and one hex digit");
        }
        for (size_t p = 0; p < glyphs.size();) {
          int b = Utf8ToCp437(glyphs, p);
          if (b < 0) fail("a glyph of " + key + " is not in code page 437");
          (key == "fgmap" ? fgmap : bgmap)[b] = Digit(digit[0]);
        }
      } else {
        fail("unknown header key \"" + key + "\" (order, seed, fgmap, bgmap)");
      }
      continue;
    }
    if (section == "chars") {
      std::vector<Cell> row;
      for (size_t p = 0; p < raw.size();) {
        size_t at = p;
        int b = Utf8ToCp437(raw, p);
        if (b < 0) fail("column " + std::to_string(row.size() + 1) + ": \"" + raw.substr(at, p - at) +
                        "\" has no code page 437 glyph");
        Cell c;
        c.ch = static_cast<uint8_t>(b);
        row.push_back(c);
      }
      if (row.size() > 80) fail("the row is wider than 80 columns");
      cells.push_back(row);
      continue;
    }
    size_t& r = section == "fg" ? fg_row : bg_row;
    // Colours are laid over cells that already exist, so the characters must come before either
    // layer.
    if (r >= cells.size()) fail("the " + section + " layer has more rows than the characters");
    // Digits beyond the last character of the row are ignored.
    for (size_t x = 0; x < raw.size() && x < cells[r].size(); ++x) {
      Cell& c = cells[r][x];
      int d = Digit(raw[x]);
      bool dflt = raw[x] == '.' || raw[x] == ' ';
      if (!dflt && d < 0) fail("column " + std::to_string(x + 1) + ": \"" + raw[x] + "\" is not a colour digit");
      if (section == "fg") {
        if (dflt) d = fgmap.count(c.ch) ? fgmap[c.ch] : 7;
        c.attr = static_cast<uint8_t>((c.attr & 0xF0) | d);
      } else {
        if (dflt) d = bgmap.count(c.ch) ? bgmap[c.ch] : 0;
        // Bit 3 of a background digit is blinking, not brightness: B gives colour 3 with blink,
        // B0h.
        c.attr = static_cast<uint8_t>((c.attr & 0x0F) | (d & 7) << 4 | (d & 8 ? 0x80 : 0));
      }
    }
    ++r;
  }
  // Rows the layers left out still take the glyph maps.
  for (size_t r = 0; r < cells.size(); ++r) {
    for (size_t x = 0; x < cells[r].size(); ++x) {
      Cell& c = cells[r][x];
      if (r >= fg_row && fgmap.count(c.ch)) c.attr = static_cast<uint8_t>((c.attr & 0xF0) | fgmap[c.ch]);
      if (r >= bg_row && bgmap.count(c.ch)) c.attr = static_cast<uint8_t>((c.attr & 0x8F) | (bgmap[c.ch] & 7) << 4);
    }
  }
  if (cells.empty()) throw ToolError(name, 0, "no \"chars\" section");

  std::string out;
  // The attribute the console is in at this point of the output. It must follow every colour
  // change sent, or Sgr leaves out codes that are needed.
  int attr = 0x07;
  auto blank = [](const Cell& c) { return c.ch == ' ' && c.attr == 0x07; };
  if (scatter) {
    // Every visible cell on its own: a cursor move, a colour, the character, in an order
    // shuffled by the seed (an ANSI that paints itself in at random places).
    std::vector<std::pair<int, int>> spots;
    for (size_t r = 0; r < cells.size(); ++r) {
      for (size_t x = 0; x < cells[r].size(); ++x) {
        if (!blank(cells[r][x])) spots.emplace_back(static_cast<int>(r), static_cast<int>(x));
      }
    }
    // The generator's numbers are fixed by the C++ standard, but how std::shuffle uses them is
    // not: a seed repeats its order only with the same library.
    std::mt19937 rng(seed);
    std::shuffle(spots.begin(), spots.end(), rng);
    // Blank cells are never sent in this mode, so the screen has to be cleared first.
    out += "\x1b[0m\x1b[2J";
    char buf[32];
    for (auto [r, x] : spots) {
      const Cell& c = cells[r][x];
      std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", r + 1, x + 1);
      out += buf;
      // The difference is taken from the spot written before, wherever it was, not from the
      // neighbouring cell.
      out += Sgr(attr, c.attr);
      attr = c.attr;
      out.push_back(static_cast<char>(c.ch));
    }
    // Leaves the cursor at the start of the last row, at most row 25.
    std::snprintf(buf, sizeof buf, "\x1b[0m\x1b[%zu;1H", std::min<size_t>(cells.size(), 25));
    out += buf;
    return out;
  }
  for (size_t r = 0; r < cells.size(); ++r) {
    const auto& row = cells[r];
    size_t end = row.size();
    while (end > 0 && blank(row[end - 1])) --end;
    for (size_t x = 0; x < end;) {
      // Runs of plain blanks become cursor moves, as ANSI editors save them.
      size_t run = 0;
      while (x + run < end && blank(row[x + run])) ++run;
      // From four blanks on, the move is no longer than the spaces: 12 blanks become ESC[12C, 5
      // bytes. It skips cells without painting them, so they show what the screen already held.
      if (run >= 4 && (attr & 0x70) == 0) {
        out += "\x1b[" + std::to_string(run) + "C";
        x += run;
        continue;
      }
      out += Sgr(attr, row[x].attr);
      attr = row[x].attr;
      out.push_back(static_cast<char>(row[x].ch));
      ++x;
    }
    // Done before the line end, so each row starts from grey on black and attr stays true to the
    // console.
    if (attr != 0x07) out += "\x1b[0m", attr = 0x07;
    // A row of 80 columns has already moved the cursor down by wrapping; the last row gets
    // no line end, which on the screen's last row would scroll the picture up.
    if (end < 80 && r + 1 < cells.size()) out += "\r\n";
  }
  return out;
}

}  // namespace packtool
