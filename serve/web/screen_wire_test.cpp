// The screen's messages, held against the terminal model they describe: a page's picture
// made only from the messages must be the model's cells after every update.
#include "serve/web/screen_wire.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/terminal/colours.h"
#include "platform/vga_term/term_model.h"

namespace serve::web {
namespace {

using qwin::Cell;

// What the page keeps, built from messages by the rules of the message format.
struct PageScreen {
  int rows = 0, cols = 0, cursor_row = 0, cursor_col = 0;
  bool cursor_shown = false;
  std::vector<Cell> cells;

  // False for a message the page could not read to its end.
  bool apply(const std::string& m) {
    // char may be signed, so a byte such as 0xDB must be made unsigned before it serves as a count
    // or colour.
    auto at = [&](size_t i) { return static_cast<uint8_t>(m[i]); };
    if (m.size() < 6 || at(0) != kScreen) return false;
    // A size change blanks the cells even without the full flag. Blank here is Cell{}, the same
    // start the encoder assumes, so the cells it leaves out of a full message come out right.
    if ((at(1) & kFull) || at(2) != rows || at(3) != cols) {
      rows = at(2);
      cols = at(3);
      cells.assign(static_cast<size_t>(rows) * cols, Cell{});
    }
    cursor_shown = at(1) & kCursorShown;
    cursor_row = at(4);
    cursor_col = at(5);
    for (size_t i = 6; i < m.size();) {
      if (i + 4 > m.size()) return false;
      int row = at(i), col = at(i + 1), n = at(i + 2), form = at(i + 3);
      i += 4;
      for (int k = 0; k < n; ++k) {
        // A glyph byte and the attribute make 2. Colours replace the one attribute byte by seven,
        // hence 6 more; form 3 needs 9.
        size_t need = 2 + ((form & kWideGlyph) ? 1 : 0) + ((form & kRgb) ? 6 : 0);
        // Checked before each cell is read, so that neither the message nor the cell array is
        // overrun.
        if (i + need > m.size() || row >= rows || col + k >= cols) return false;
        Cell c;
        c.glyph = at(i++);
        if (form & kWideGlyph) c.glyph = static_cast<uint16_t>(c.glyph | at(i++) << 8);
        if (form & kRgb) {
          c.fg = uint32_t{at(i)} << 16 | at(i + 1) << 8 | at(i + 2);
          c.bg = uint32_t{at(i + 3)} << 16 | at(i + 4) << 8 | at(i + 5);
          c.blink = at(i + 6);
          i += 7;
        } else {
          uint8_t a = at(i++);
          c.fg = pc::kVgaPalette[a & 15];
          c.bg = pc::kVgaPalette[a >> 4 & 7];
          c.blink = a & 0x80;
        }
        cells[static_cast<size_t>(row) * cols + col + k] = c;
      }
    }
    return true;
  }
};

// Sizes come first because the cell index depends on them. The cursor's position is compared only
// while it shows, since the encoder sends nothing when a hidden cursor moves. A failed ASSERT
// leaves this helper, not the calling test.
void expect_same(const PageScreen& page, qwin::TermModel& model, const std::string& what) {
  ASSERT_EQ(page.rows, model.rows()) << what;
  ASSERT_EQ(page.cols, model.cols()) << what;
  for (int r = 0; r < model.rows(); ++r)
    for (int c = 0; c < model.cols(); ++c)
      ASSERT_EQ(page.cells[static_cast<size_t>(r * page.cols + c)], model.cell(r, c))
          << what << ": row " << r << ", column " << c;
  EXPECT_EQ(page.cursor_shown, model.cursor_visible()) << what;
  if (model.cursor_visible()) {
    EXPECT_EQ(page.cursor_row, model.cursor_row()) << what;
    EXPECT_EQ(page.cursor_col, model.cursor_col()) << what;
  }
}

// Built byte by byte because the messages hold zeros, at which a plain string literal would end.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// The rows share one model, encoder and page, so each message depends on the rows before it and
// their order matters. Feed positions count from 1 and message positions from 0: x and y written
// at columns 1 and 20 arrive as 0 and 19, and the 18 unchanged cells between them are more than a
// run bridges, so each gets its own header.
TEST(ScreenEncoder, MessagesFromATable) {
  struct Case {
    const char* what;
    std::string feed;
    int resize_rows;  // 0: none
    std::string message;
  } cases[] = {
      // The first message: the whole screen, only what is not blank in it.
      {"full screen", "\x1b[HA", 0, bytes({1, 3, 25, 80, 0, 1, 0, 0, 1, 0, 'A', 0x07})},
      {"nothing changed", "", 0, ""},
      {"changed cells, a run over one unchanged cell", "\x1b[5;10HA\x1b[0;1;33;44m C", 0,
       bytes({1, 2, 25, 80, 4, 12, 4, 9, 3, 0, 'A', 0x07, ' ', 0x1E, 'C', 0x1E})},
      {"two runs apart", "\x1b[0m\x1b[1;1Hx\x1b[1;20Hy", 0,
       bytes({1, 2, 25, 80, 0, 20, 0, 0, 1, 0, 'x', 0x07, 0, 19, 1, 0, 'y', 0x07})},
      {"blink in the attribute", "\x1b[3;1H\x1b[0;5;32m*", 0,
       bytes({1, 2, 25, 80, 2, 1, 2, 0, 1, 0, '*', 0x82})},
      {"24-bit cell", "\x1b[0m\x1b[4;1H\x1b[38;2;1;2;3;48;2;250;128;0m\xe2\x96\x88", 0,
       bytes({1, 2, 25, 80, 3, 1, 3, 0, 1, 1, 0xDB, 1, 2, 3, 250, 128, 0, 0})},
      {"drawn glyph in two bytes", "\x1b[0m\x1b[6;1H\xe2\x95\xb7", 0,
       bytes({1, 2, 25, 80, 5, 1, 5, 0, 1, 2, (Cell::kLineGlyph + Cell::kDown) & 0xFF, Cell::kLineGlyph >> 8,
              0x07})},
      {"cursor hidden, nothing else", "\x1b[?25l", 0, bytes({1, 0, 25, 80, 5, 1})},
      // After a mode switch the page gets the whole screen at its new size.
      {"mode switch to 50 rows", "\x1b[?25h\x1b[2J\x1b[H", 50, bytes({1, 3, 50, 80, 0, 0})},
  };
  qwin::TermModel model(25, 80);
  ScreenEncoder encoder;
  PageScreen page;
  for (const auto& c : cases) {
    model.feed(c.feed);
    if (c.resize_rows) model.resize(c.resize_rows, 80);
    std::string m = encoder.update(model);
    EXPECT_EQ(m, c.message) << c.what;
    if (!m.empty()) {
      ASSERT_TRUE(page.apply(m)) << c.what;
    }
    expect_same(page, model, c.what);
  }
}

// Random writes in every colour kind, glyph and position: the page's picture stays the model's.
TEST(ScreenEncoder, PageFollowsRandomScreens) {
  // The fixed seed repeats the same screens from run to run, so a failing round can be found
  // again.
  std::mt19937 rng(27);
  qwin::TermModel model(25, 80);
  ScreenEncoder encoder;
  PageScreen page;
  const char* glyphs[] = {"A",        " ",           "\xe2\x96\x88", "\xe2\x95\xad", "\xe2\x96\x96",
                          "\xc3\xa9", "\xe2\x94\x81"};
  for (int round = 0; round < 200; ++round) {
    std::string feed;
    for (int k = std::uniform_int_distribution(0, 30)(rng); k > 0; --k) {
      // Rows 0 to 26 and columns 0 to 81 reach past both edges of a 25 by 80 screen that counts
      // from 1.
      feed += "\x1b[" + std::to_string(rng() % 27) + ";" + std::to_string(rng() % 82) + "H";
      // Colours carry over from write to write: case 2 sets the foreground alone and the default
      // nothing, so a 24-bit foreground can land on a background from an earlier write.
      switch (rng() % 4) {
        case 0:
          feed += "\x1b[0;" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) + "m";
          break;
        case 1: feed += "\x1b[1;5;" + std::to_string(90 + rng() % 8) + "m"; break;
        case 2: feed += "\x1b[38;2;" + std::to_string(rng() % 256) + ";9;9m"; break;
        default: break;
      }
      feed += glyphs[rng() % std::size(glyphs)];
    }
    if (round % 50 == 49) feed += "\x1b[2J";
    // Round 69 goes to 50 rows and round 139 back to 25, before that round's feed, so its writes
    // land on the new size.
    if (round % 70 == 69) model.resize(round % 140 == 69 ? 50 : 25, 80);
    model.feed(feed);
    std::string m = encoder.update(model);
    if (!m.empty()) {
      ASSERT_TRUE(page.apply(m)) << "round " << round;
    }
    expect_same(page, model, "round " + std::to_string(round));
  }
}

}  // namespace
}  // namespace serve::web
