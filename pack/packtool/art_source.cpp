/*
 * Reads cell-art sources and UTF-8 texts and turns their characters into code page 437 bytes.
 * ParseArt feeds one line after another to an ArtParser, which collects the header, then the
 * characters, then the colours laid over them, and finish fills in what the colour layers left
 * out. The characters must come before the colours, because a colour row changes cells that
 * already exist. ArtToAnsi hands the finished picture to one of the two ANSI writers.
 */
#include "pack/packtool/art_source.h"

#include <map>
#include <sstream>
#include <vector>

#include "pack/packtool/art_ansi.h"
#include "platform/cp437/cp437.h"
#include "pack/packtool/tool_error.h"

namespace packtool {

namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// `pos` must be inside the string. It moves on by at least one byte even on failure, so callers
// can loop on it without getting stuck.
int Utf8ToCp437(const std::string& s, size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  // The lead byte gives the length of the sequence; 0 marks a byte that cannot start one.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || pos + n > s.size()) {
    ++pos;
    return -1;
  }
  // The mask keeps the payload bits of the lead byte. E2 98 BA gives 2, then 98h, then 263Ah, the
  // white smiling face.
  char32_t u = n == 1 ? c : c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[pos + k]);
    if ((t & 0xC0) != 0x80) {
      // The byte that broke the sequence is not consumed, so the next call reads it as a new
      // start.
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
    // Tries 1 to 1Fh and then 7Fh, and only when the direct lookup found nothing.
    if (pc::cp437_glyph(static_cast<uint8_t>(k)) == text) b = k;
  }
  return b;
}

std::string TextToCp437(const std::string& text, const std::string& name) {
  std::string out;
  int line = 1, col = 1;
  for (size_t p = 0; p < text.size();) {
    // Dropping CR and writing CR LF for each LF gives the same output for both kinds of line end.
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
    // 1Ah is Ctrl-Z, which ends a text file under DOS, so it is refused even though it has a
    // glyph.
    if (b < 0 || b == 0x1A) {
      throw ToolError(name, line,
                      "column " + std::to_string(col) + ": \"" + text.substr(at, p - at) +
                          "\" has no code page 437 glyph");
    }
    out.push_back(static_cast<char>(b));
    ++col;
  }
  return out;
}

namespace {

// One line after another into an ArtPicture; the section a line belongs to decides how it
// is read.
struct ArtParser {
  explicit ArtParser(const std::string& n) : name(n) {}
  // Only a reference, so the string passed in must outlive the parser.
  const std::string& name;
  int line = 0;
  std::string section;
  ArtPicture pic;
  std::map<int, int> fgmap, bgmap;
  // The next picture row each colour layer will fill; a layer that is interrupted and resumed goes
  // on from here.
  size_t fg_row = 0, bg_row = 0;

  [[noreturn]] void fail(const std::string& what) const { throw ToolError(name, line, what); }

  // The three section names are matched against the whole line in each section, so a picture row
  // cannot consist of just one of them.
  void take(const std::string& raw) {
    if (raw == "chars" || raw == "fg" || raw == "bg") {
      section = raw;
    } else if (section.empty()) {
      header(raw);
    } else if (section == "chars") {
      chars(raw);
    } else {
      layer(raw, section == "fg" ? fg_row : bg_row);
    }
  }

  void header(const std::string& raw) {
    std::istringstream w(raw);
    std::string key;
    if (!(w >> key) || key[0] == '#') return;
    if (key == "order") {
      std::string v;
      w >> v;
      if (v != "rows" && v != "scatter") fail("order is rows or scatter");
      pic.scatter = v == "scatter";
    } else if (key == "seed") {
      w >> pic.seed;
    } else if (key == "fgmap" || key == "bgmap") {
      // fgmap GLYPHS DIGIT: cells with these glyphs take the colour where the layer has "."
      std::string glyphs, digit;
      // The glyphs are read as one word, so a blank cannot be mapped.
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
  }

  void chars(const std::string& raw) {
    std::vector<ArtCell> row;
    for (size_t p = 0; p < raw.size();) {
      size_t at = p;
      int b = Utf8ToCp437(raw, p);
      if (b < 0)
        fail("column " + std::to_string(row.size() + 1) + ": \"" + raw.substr(at, p - at) +
             "\" has no code page 437 glyph");
      ArtCell c;
      c.ch = static_cast<uint8_t>(b);
      row.push_back(c);
    }
    if (row.size() > 80) fail("the row is wider than 80 columns");
    pic.cells.push_back(row);
  }

  // `r` refers to fg_row or bg_row, so the two layers advance independently. Text beyond the end
  // of the picture row is ignored.
  void layer(const std::string& raw, size_t& r) {
    auto& cells = pic.cells;
    if (r >= cells.size()) fail("the " + section + " layer has more rows than the characters");
    for (size_t x = 0; x < raw.size() && x < cells[r].size(); ++x) {
      ArtCell& c = cells[r][x];
      int d = Digit(raw[x]);
      bool dflt = raw[x] == '.' || raw[x] == ' ';
      if (!dflt && d < 0)
        fail("column " + std::to_string(x + 1) + ": \"" + raw[x] + "\" is not a colour digit");
      if (section == "fg") {
        // A glyph's own colour from the map goes before the general default of 7.
        if (dflt) d = fgmap.count(c.ch) ? fgmap[c.ch] : 7;
        c.attr = static_cast<uint8_t>((c.attr & 0xF0) | d);
      } else {
        if (dflt) d = bgmap.count(c.ch) ? bgmap[c.ch] : 0;
        // Bit 3 of the digit becomes the blink bit: 9 gives 10h + 80h = 90h, blinking on blue.
        c.attr = static_cast<uint8_t>((c.attr & 0x0F) | (d & 7) << 4 | (d & 8 ? 0x80 : 0));
      }
    }
    ++r;
  }

  void finish() {
    auto& cells = pic.cells;
    // Rows the layers left out still take the glyph maps.
    for (size_t r = 0; r < cells.size(); ++r) {
      for (size_t x = 0; x < cells[r].size(); ++x) {
        ArtCell& c = cells[r][x];
        if (r >= fg_row && fgmap.count(c.ch)) c.attr = static_cast<uint8_t>((c.attr & 0xF0) | fgmap[c.ch]);
        if (r >= bg_row && bgmap.count(c.ch))
          c.attr = static_cast<uint8_t>((c.attr & 0x8F) | (bgmap[c.ch] & 7) << 4);
      }
    }
    // An empty picture is refused here, so the writers get at least one row.
    if (cells.empty()) throw ToolError(name, 0, "no \"chars\" section");
  }
};

}  // namespace

ArtPicture ParseArt(const std::string& text, const std::string& name) {
  ArtParser parser(name);
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    ++parser.line;
    // Must come before take, or "chars" with a CR behind it would not be seen as a section name.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    parser.take(raw);
  }
  parser.finish();
  // A member is not moved out on return by itself; without std::move the cells would be copied.
  return std::move(parser.pic);
}

std::string ArtToAnsi(const std::string& text, const std::string& name) {
  ArtPicture pic = ParseArt(text, name);
  return pic.scatter ? AnsiScattered(pic) : AnsiInRows(pic);
}

}  // namespace packtool
