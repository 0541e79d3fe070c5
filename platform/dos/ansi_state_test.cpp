/*
 * Drives AnsiState over an in-memory page and checks what each sequence leaves there, under the
 * DOS console profile, the art file profile or both. The first test is a table: each case writes
 * its text to a new Grid and then compares chosen cells and, where asked, the cursor. The second
 * writes one text whole and then in two pieces, cut at each position in turn, and expects the same
 * cells. Grid keeps rows that have scrolled off, so cells are addressed by their row in the whole
 * picture, while the cursor is addressed by its row on the page.
 */
#include "platform/dos/ansi_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pc::dos {
namespace {

// A cell never drawn keeps ch 0, which tells it from an erased one, whose ch is a space.
struct Cell {
  uint8_t ch = 0, attr = 0;
  uint32_t fg = kNoRgb, bg = kNoRgb;
};

// A page of 25 x 80 over rows that grow as it scrolls, so every row ever drawn can be read.
class Grid : public AnsiSurface {
 public:
  Grid() : cells_(25 * 80) {}
  int rows() const override { return 25; }
  int cols() const override { return 80; }
  void put(int r, int c, uint8_t ch, const AnsiPen& p) override {
    // The page's row r is row top_ + r of the picture; at() itself takes picture rows.
    at(top_ + r, c) = {ch, p.attr, p.fg, p.bg};
  }
  void blank(int r, int c, const AnsiPen& p) override { put(r, c, ' ', p); }
  void copy_cell(int r, int from, int to) override { at(top_ + r, to) = at(top_ + r, from); }
  void copy_row(int from, int to) override {
    for (int c = 0; c < 80; ++c) at(top_ + to, c) = at(top_ + from, c);
  }
  // Nothing is moved: the page slides one row down over the picture. After one scroll top_ is 1,
  // and the page's row 24 is row 25 of the picture.
  bool scroll(const AnsiPen* blank) override {
    ++top_;
    // Has to come before the put() below, which writes into the row added here. With a null blank
    // that row stays all zeros, which is how the art profile's new rows are recognised.
    cells_.resize(cells_.size() + 80);
    if (blank)
      for (int c = 0; c < 80; ++c) put(24, c, ' ', *blank);
    // There is room as long as the vector can grow, so these tests do not reach the stopped state.
    return true;
  }
  void erase_page(const AnsiPen& p) override {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) put(r, c, ' ', p);
  }
  Cell& at(int r, int c) { return cells_[static_cast<size_t>(r) * 80 + c]; }

 private:
  std::vector<Cell> cells_;
  int top_ = 0;
};

// Bits, so that a case can name both profiles and the loop can test each with &.
enum Profiles { kDos = 1, kArt = 2, kBoth = 3 };

// One cell the picture must hold. An attr or a colour left at its default is not compared, but ch
// always is, and 0 there asks for a cell that was never drawn.
struct Want {
  int row, col;  // of the picture
  char ch;
  int attr = -1;            // -1: not checked
  uint32_t fg = 0, bg = 0;  // checked when not 0
};

std::string esc(const std::string& s) { return "\x1b[" + s; }

// Each sequence once, with the cells it must leave and where the cursor ends (on the page;
// -1 when it does not matter), under the profiles that share the rule.
TEST(AnsiState, SequencesByProfile) {
  const std::string x80(80, 'x');
  struct Case {
    const char* name;
    int profiles;
    std::string text;
    std::vector<Want> cells;
    // On the page, unlike the rows in cells, which count from the first row of the picture.
    int row = -1, col = -1;
  };
  // Some expected values need working out. In the case of 70 digits, ESC, '[' and 62 digits fill
  // the 64 bytes, the 63rd digit drops them all, and the 7 left show as text in columns 0 to 6,
  // with the m in 7. In the console's SGR case 4;5 gives 0x81, 7 swaps the two colours but keeps
  // blink, giving 0x90, and 8 copies the background to the foreground, giving 0x91. In the P and M
  // cases undrawn cells move along as 0, while the space freed at the end is filled with spaces.
  const std::vector<Case> cases = {
      // Text and controls.
      {"wrap at once after column 80", kBoth, x80 + "Y", {{1, 0, 'Y'}}, 1, 1},
      {"CR, BS stops at 0", kBoth, "ab\rc\b\bZ", {{0, 0, 'Z'}, {0, 1, 'b'}}, 0, 1},
      {"TAB writes blanks to the next stop",
       kBoth,
       "ab\tT",
       {{0, 2, ' ', 0x07}, {0, 7, ' '}, {0, 8, 'T'}},
       0,
       9},
      {"BEL draws nothing, other controls are glyphs", kBoth, "\a\x01", {{0, 0, '\x01'}, {0, 1, 0}}},
      {"wrap off overwrites the last column",
       kBoth,
       esc("?7l") + x80 + "z" + esc("=7h") + "w",
       {{0, 79, 'w'}, {1, 0, 0}},
       1,
       0},
      {"ESC without [ is dropped", kBoth, "\x1bQR", {{0, 0, 'Q'}, {0, 1, 'R'}}},
      {"a sequence longer than 64 bytes is dropped",
       kBoth,
       esc(std::string(70, '1')) + "m",
       {{0, 0, '1'}, {0, 6, '1'}, {0, 7, 'm', 0x07}}},
      {"LF keeps the column on the console", kDos, "ab\nc", {{1, 2, 'c'}}},
      {"LF is a new line in art files", kArt, "ab\nc", {{1, 0, 'c'}}},
      {"the console scrolls in rows of the background",
       kDos,
       std::string(24, '\n') + esc("5;44m") + "\n",
       {{25, 0, ' ', 0x17}}},
      {"art files scroll in black rows", kArt, std::string(24, '\n') + esc("5;44m") + "\n", {{25, 0, 0, 0}}},
      // Cursor moves clamp at the page's edges.
      {"H clamps", kBoth, esc("99;99H"), {}, 24, 79},
      {"H without a column", kBoth, esc("5H"), {}, 4, 0},
      {"f and 0 as 1", kBoth, esc("0;0f"), {}, 0, 0},
      {"A stops at the top", kBoth, esc("5;5H") + esc("40A"), {}, 0, 4},
      {"B, C, D with 0 as 1", kBoth, esc("5;5H") + esc("0B") + esc("99C") + esc("0D"), {}, 5, 78},
      {"save and restore", kBoth, esc("3;4H") + esc("s") + esc("20;30H") + esc("u"), {}, 2, 3},
      // Erasing.
      {"K to the end of the row in the pen",
       kBoth,
       "abc" + esc("2D") + esc("44m") + esc("K"),
       {{0, 0, 'a'}, {0, 1, ' ', 0x17}, {0, 79, ' ', 0x17}}},
      {"J clears the page and homes",
       kBoth,
       "abc" + esc("44m") + esc("2J"),
       {{0, 0, ' ', 0x17}, {24, 79, ' ', 0x17}},
       0,
       0},
      {"any J is 2J on the console", kDos, "ab" + esc("1;2H") + esc("0J"), {{0, 0, ' '}}, 0, 0},
      {"0J clears to the end of the page only",
       kArt,
       "ab\r\ncd" + esc("1;2H") + esc("0J"),
       {{0, 0, 'a'}, {0, 1, ' '}, {1, 0, ' '}},
       0,
       1},
      {"1J clears to the cursor",
       kArt,
       "abc\r\nd" + esc("1;2H") + esc("1J"),
       {{0, 0, ' '}, {0, 1, ' '}, {0, 2, 'c'}, {1, 0, 'd'}},
       0,
       1},
      {"1K and 2K",
       kArt,
       "abc" + esc("2D") + esc("1K") + "\r\nxyz" + esc("2K"),
       {{0, 0, ' '}, {0, 1, ' '}, {0, 2, 'c'}, {1, 2, ' '}}},
      // The pen.
      {"SGR the console's way",
       kBoth,
       esc("1;33;44m") + "a" + esc("m") + "b" + esc("4;5m") + "c" + esc("7m") + "d" + esc("8m") + "e",
       {{0, 0, 'a', 0x1E}, {0, 1, 'b', 0x07}, {0, 2, 'c', 0x81}, {0, 3, 'd', 0x90}, {0, 4, 'e', 0x91}}},
      {"unknown SGR numbers leave the pen", kBoth, esc("31;99m") + "a", {{0, 0, 'a', 0x04}}},
      {"38;5 is blink on the console", kDos, esc("38;5;1m") + "a", {{0, 0, 'a', 0x8F}}},
      {"38;5;n under 16 is an attribute colour",
       kArt,
       esc("38;5;1m") + "a" + esc("38;5;9;48;5;4m") + "b",
       {{0, 0, 'a', 0x04}, {0, 1, 'b', 0x1C}}},
      {"38;5;n past 15 is its 256-colour value",
       kArt,
       esc("38;5;196;48;5;244m") + "a",
       {{0, 0, 'a', 0x07, 0xFF0000, 0x808080}}},
      {"48;5;n bright is drawn as its colour", kArt, esc("48;5;12m") + "a", {{0, 0, 'a', 0x17, 0, 0x5555FF}}},
      {"38;2 and 48;2 are whole colours: a 0 inside resets nothing",
       kArt,
       esc("1;31m") + esc("48;2;0;10;0;38;2;1;2;3m") + "a",
       {{0, 0, 'a', 0x0C, 0x010203, 0x000A00}}},
      {"22 25 27 39 49",
       kArt,
       esc("1;5;31;44;7m") + esc("22;25;27m") + "a" + esc("39;49m") + "b",
       {{0, 0, 'a', 0x14}, {0, 1, 'b', 0x07}}},
      {"27 without 7 does nothing", kArt, esc("31m") + esc("27m") + "a", {{0, 0, 'a', 0x04}}},
      {"90-97 bright, 100-107 bright backgrounds",
       kArt,
       esc("91;104m") + "a",
       {{0, 0, 'a', 0x1C, 0, 0x5555FF}}},
      {"24-bit with t",
       kArt,
       esc("0;10;20;30t") + esc("1;255;128;999t") + "a",
       {{0, 0, 'a', 0x07, 0xFF80FF, 0x0A141E}}},
      {"t is not the console's", kDos, esc("1;255;0;0t") + "a", {{0, 0, 'a', 0x07}}},
      {"inverse swaps the 24-bit colours",
       kArt,
       esc("1;1;2;3t") + esc("0;4;5;6t") + esc("7m") + "a",
       {{0, 0, 'a', 0x70, 0x040506, 0x010203}}},
      // Sequences the console does not know are its text; art files read them whole.
      {"intermediates end a console sequence", kDos, esc("1 q") + "a", {{0, 0, 'q'}, {0, 1, 'a'}}},
      {"intermediates are read whole in art",
       kArt,
       esc("0;0 D") + esc("1 q") + "a",
       {{0, 0, 'a'}, {0, 1, 0}}},
      {"private markers end a console sequence", kDos, esc(">0h") + "a", {{0, 0, '0'}, {0, 1, 'h'}}},
      {"private markers are read whole in art",
       kArt,
       esc(">0h") + esc("?25l") + esc(">1m") + "a",
       {{0, 0, 'a', 0x07}}},
      {"a broken sequence is dropped in art", kArt, esc("1\x01") + "a", {{0, 0, '\x01'}, {0, 1, 'a'}}},
      // Today's cursor and editing sequences.
      {"G and d are absolute", kArt, esc("5G") + esc("3d") + "a", {{2, 4, 'a'}}},
      {"G is the console's text", kDos, esc("5G") + "a", {{0, 0, 'a'}}},
      {"E and F go down and up to column 0",
       kArt,
       esc("5;5H") + esc("2E") + "a" + esc("3F") + "b",
       {{6, 0, 'a'}, {3, 0, 'b'}}},
      {"X erases without moving",
       kArt,
       "abcd" + esc("1G") + esc("2X"),
       {{0, 0, ' '}, {0, 1, ' '}, {0, 2, 'c'}},
       0,
       0},
      {"P deletes, the row closes up",
       kArt,
       "abcd" + esc("2G") + esc("2P"),
       {{0, 0, 'a'}, {0, 1, 'd'}, {0, 2, 0}, {0, 78, ' '}, {0, 79, ' '}}},
      {"@ inserts blanks",
       kArt,
       "abc" + esc("2G") + esc("2@"),
       {{0, 0, 'a'}, {0, 1, ' '}, {0, 2, ' '}, {0, 3, 'b'}, {0, 4, 'c'}}},
      {"L inserts rows",
       kArt,
       "a\r\nb" + esc("1;3H") + esc("L"),
       {{0, 0, ' '}, {1, 0, 'a'}, {2, 0, 'b'}},
       0,
       0},
      {"M deletes rows",
       kArt,
       "a\r\nb\r\nc" + esc("1;1H") + esc("2M"),
       {{0, 0, 'c'}, {1, 0, 0}, {23, 0, ' '}, {24, 0, ' '}}},
      {"b repeats the last character", kArt, "\xc4" + esc("3b") + "y", {{0, 3, '\xc4'}, {0, 4, 'y'}}},
  };
  for (const auto& c : cases) {
    for (int profile : {kDos, kArt}) {
      // A case for one profile is skipped under the other; where the rules differ, the table has a
      // case for each.
      if (!(c.profiles & profile)) continue;
      SCOPED_TRACE(std::string(c.name) + (profile == kDos ? " (console)" : " (art)"));
      // Grid, state and pending are new for each run, so no pen, cursor or half-read sequence
      // carries over.
      Grid grid;
      // AnsiState keeps a reference to the profile. Both sides of the ?: are constants of the same
      // type, so it binds to the constant itself and not to a temporary.
      AnsiState st(grid, profile == kDos ? kDosConsoleProfile : kArtFileProfile);
      std::string pending;
      st.write(c.text, pending);
      for (const Want& w : c.cells) {
        const Cell& got = grid.at(w.row, w.col);
        // The cast matters for '\xc4': where char is signed it would be negative and never equal
        // the stored 0xC4.
        EXPECT_EQ(got.ch, static_cast<uint8_t>(w.ch)) << "at " << w.row << "," << w.col;
        if (w.attr >= 0) {
          EXPECT_EQ(got.attr, w.attr) << "attr at " << w.row << "," << w.col;
        }
        if (w.fg) {
          EXPECT_EQ(got.fg, w.fg) << "fg at " << w.row << "," << w.col;
        }
        if (w.bg) {
          EXPECT_EQ(got.bg, w.bg) << "bg at " << w.row << "," << w.col;
        }
      }
      if (c.row >= 0) {
        EXPECT_EQ(st.row, c.row);
      }
      if (c.col >= 0) {
        EXPECT_EQ(st.col, c.col);
      }
    }
  }
}

// Cutting the text anywhere, as writes of a program do, never changes what it draws.
TEST(AnsiState, SplitWritesDrawTheSame) {
  // Holds the kinds of sequence a cut could harm: SGR with one and with many numbers, a cursor
  // move, an ESC without '[' and a sequence with an intermediate. The last one ends at the space
  // on the console, which then draws the q, while the art profile reads it whole.
  const std::string text = esc("1;31m") + "ab" + esc("38;2;1;2;3m") + "c" + esc("2;5H") + "\x1bQ" +
                           esc("0 q") + "d\r\n" + esc("K");
  for (const AnsiProfile* profile : {&kDosConsoleProfile, &kArtFileProfile}) {
    Grid whole;
    AnsiState a(whole, *profile);
    std::string pa;
    a.write(text, pa);
    // Both ends are included, so one of the two writes is empty at the first and the last cut.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      Grid split;
      AnsiState b(split, *profile);
      std::string pb;
      // Both writes share pb, which carries a sequence begun before the cut into the second write.
      b.write(std::string_view(text).substr(0, cut), pb);
      b.write(std::string_view(text).substr(cut), pb);
      // The text draws on rows 0 and 1 and erases row 2, so three rows cover all it touches.
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 80; ++col) {
          // ASSERT ends the test at the first difference, where EXPECT could report the same fault
          // for many cells and cuts.
          ASSERT_EQ(split.at(r, col).ch, whole.at(r, col).ch) << "cut at " << cut;
          ASSERT_EQ(split.at(r, col).attr, whole.at(r, col).attr) << "cut at " << cut;
          ASSERT_EQ(split.at(r, col).fg, whole.at(r, col).fg) << "cut at " << cut;
        }
    }
  }
}

}  // namespace
}  // namespace pc::dos
