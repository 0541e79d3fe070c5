/*
 * Tests read_menu on text alone, the bytes of menu_picture, and run_menu driven by scripted keys.
 * The run_menu tests write glint.dat into a temporary directory, queue keys on a logged machine,
 * and then check the recorded frames, numbered from 0, or the screen left when the run ends.
 * Entries and line mode live in one global state, so both fixtures reset it before each test.
 */
#include "glint/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glint/frame_log.h"
#include "testkit/harness.h"
#include "glint/menu_picture.h"
#include "glint/view_file.h"

namespace glint {
namespace {

struct GlintReadMenu : ::testing::Test {
  void SetUp() override { state.reset(); }
};

// The last case has a 20-letter name cut to 14 and a description of one blank and 50 letters cut
// to 39 characters, the blank included.
TEST_F(GlintReadMenu, Records) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // Descriptions keep the blanks before them and the line feed after them, since read_menu copies
  // from the end of the name through the end of the line.
  const std::vector<Case> cases = {
      {"typical",
       "A.ANS The first\nB.ANS  Second one\n*\nC.ANS after the mark\n",
       {{"A.ANS", " The first\n"}, {"B.ANS", "  Second one\n"}}},
      {"leading blanks and empty lines",
       "\n\n   A.ANS x\n\t B.ANS\ty\n*",
       {{"A.ANS", " x\n"}, {"B.ANS", "\ty\n"}}},
      {"a name alone", "A.ANS\nB.ANS b\n*\n", {{"A.ANS", "\n"}, {"B.ANS", " b\n"}}},
      {"the mark may carry text", "A.ANS a\n*** end\nB.ANS b\n", {{"A.ANS", " a\n"}}},
      {"no end mark", "A.ANS a\nB.ANS b", {{"A.ANS", " a\n"}, {"B.ANS", " b"}}},
      {"empty list", "*\nA.ANS a\n", {}},
      {"empty file", "", {}},
      {"long fields are cut",
       "ABCDEFGHIJKLMNOPQRST " + std::string(50, 'd') + "\nB b\n*\n",
       {{"ABCDEFGHIJKLMN", " " + std::string(38, 'd')}, {"B", " b\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    read_menu(c.text);
    ASSERT_EQ(state.menu_count, static_cast<int>(c.entries.size()));
    for (int i = 0; i < state.menu_count; ++i) {
      EXPECT_EQ(state.menu_entries[i].name, c.entries[i].first);
      EXPECT_EQ(state.menu_entries[i].description, c.entries[i].second);
    }
  }
}

TEST_F(GlintReadMenu, AtMostAHundredEntries) {
  std::string text;
  // F0 to F149 are offered; the hundredth record is F99, so the surplus is dropped from the end.
  for (int i = 0; i < 150; ++i) text += "F" + std::to_string(i) + ".ANS entry\n";
  read_menu(text);
  EXPECT_EQ(state.menu_count, 100);
  EXPECT_STREQ(state.menu_entries[99].name, "F99.ANS");
}

TEST(GlintMenuPicture, Layout) {
  // Rows and columns count from 1, and a cell is a character byte then an attribute byte: row 12,
  // column 67 is at (11 * 80 + 66) * 2 = 1892.
  auto ch = [](int r, int c) { return menu_picture[((r - 1) * 80 + c - 1) * 2]; };
  auto at = [](int r, int c) { return menu_picture[((r - 1) * 80 + c - 1) * 2 + 1]; };
  auto text = [&](int r, int c, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(ch(r, c + i));
    return s;
  };
  EXPECT_EQ(text(10, 17, 4), "File");
  EXPECT_EQ(text(10, 31, 11), "Description");
  for (int c : {17, 31, 41}) EXPECT_EQ(at(10, c), 0x7F) << c;
  EXPECT_NE(ch(10, 14), ' ');
  EXPECT_NE(ch(10, 67), ' ');
  EXPECT_EQ(ch(12, 67), 0x18);
  EXPECT_EQ(ch(21, 67), 0x19);
  EXPECT_EQ(at(12, 67), 0x7F);
  EXPECT_EQ(at(21, 67), 0x7F);
  for (int r = 12; r <= 21; ++r) {
    for (int c : {16, 29}) EXPECT_EQ(at(r, c), 0x0F) << r << "," << c;
    for (int c : {31, 65}) EXPECT_EQ(at(r, c), 0x08) << r << "," << c;
    for (int c = 17; c <= 28; ++c) EXPECT_EQ(ch(r, c) | at(r, c) << 8, 0x0720) << r << "," << c;
    for (int c = 32; c <= 64; ++c) EXPECT_EQ(ch(r, c) | at(r, c) << 8, 0x0720) << r << "," << c;
  }
  // The logo is built of block characters only.
  int blocks = 0;
  for (int r = 1; r <= 8; ++r)
    for (int c = 1; c <= 80; ++c) {
      uint8_t g = ch(r, c);
      EXPECT_TRUE(g == ' ' || g == 0xDB || g == 0xDC || g == 0xDF || g == 0xDD || g == 0xDE) << r << "," << c;
      blocks += g != ' ';
    }
  EXPECT_GT(blocks, 200);
  // The two credit lines are centred.
  for (int r : {24, 25}) {
    int first = 1, last = 80;
    while (ch(r, first) == ' ') ++first;
    while (ch(r, last) == ' ') --last;
    // An odd-length text cannot have equal margins: the 31 characters of row 25 start at column
    // 25, leaving 24 blanks on the left and 25 on the right.
    EXPECT_LE(std::abs((first - 1) - (80 - last)), 1) << r;
  }
}

struct GlintMenu : ::testing::Test {
  pc::TempDir dir;
  LoggedMachine lm;
  void SetUp() override { state.reset(); }
  int run() {
    return pc::run_flow(lm.m, [](pc::Machine& m) { run_menu(m); });
  }
  const Frame& frame(size_t i) const { return lm.log.frames.at(i); }
};

std::string name_cell(const Frame& f, int row) { return f.row(row).substr(16, 12); }

TEST_F(GlintMenu, ListMovesUnderTheBar) {
  dir.write("glint.dat", "ONE.ANS First\r\nTWO.ANS  Second\r\nTHREE.ANS  Third\r\n*\r\n");
  // The menu compares plain character codes with scan codes, so a typed P or H moves like the
  // arrow whose scan code has the same value.
  lm.keys({pc::key::kDown, "P", "P", "p", "H", pc::key::kEsc});
  ASSERT_EQ(run(), 0);
  // Frames: one per key read; an arrow takes two reads (0, then its scan code).
  ASSERT_EQ(lm.log.frames.size(), 6u);
  const Frame& start = frame(0);
  EXPECT_EQ(name_cell(start, 17), "ONE.ANS     ");
  EXPECT_EQ(name_cell(start, 18), "TWO.ANS     ");
  EXPECT_EQ(name_cell(start, 19), "THREE.ANS   ");
  EXPECT_EQ(name_cell(start, 16), std::string(12, ' '));
  EXPECT_EQ(name_cell(start, 20), std::string(12, ' '));
  EXPECT_EQ(start.row(17).substr(32, 8), "First   ");
  // Column 32 holds the blank that ends the name in glint.dat; the text itself starts in column
  // 33.
  EXPECT_EQ(start.row(17).substr(31, 1), " ");
  for (int c = 16; c <= 29; ++c) EXPECT_EQ(start.attr(17, c), 0x4F) << c;
  for (int c = 31; c <= 65; ++c) EXPECT_EQ(start.attr(17, c), 0x4F) << c;
  EXPECT_NE(start.attr(17, 30), 0x4F);
  EXPECT_NE(start.attr(17, 66), 0x4F);
  EXPECT_EQ(start.attr(18, 20), 0x0F);
  EXPECT_EQ(start.row(10).substr(16, 4), "File");

  // An arrow is read as 0 and then its scan code: two passes, one wait for a key.
  EXPECT_EQ(name_cell(frame(1), 17), "TWO.ANS     ");  // Down
  EXPECT_EQ(name_cell(frame(1), 16), "ONE.ANS     ");
  EXPECT_EQ(name_cell(frame(2), 17), "THREE.ANS   ");  // "P"
  EXPECT_EQ(name_cell(frame(3), 17), "THREE.ANS   ");  // "P" at the last entry
  EXPECT_EQ(name_cell(frame(3), 18), std::string(12, ' '));
  EXPECT_EQ(name_cell(frame(4), 17), "THREE.ANS   ");  // "p" is no key of the menu
  EXPECT_EQ(name_cell(frame(5), 17), "TWO.ANS     ");  // "H"

  // Esc: the usage text on a cleared 25-line screen.
  EXPECT_EQ(lm.m.screen.rows(), 25);
  bool usage = false;
  for (int r = 0; r < 25; ++r) usage |= lm.m.screen.row_text(r).find("Usage:") != std::string::npos;
  EXPECT_TRUE(usage);
}

TEST_F(GlintMenu, EnterShowsTheFileAndComesBackIn25Lines) {
  dir.write("glint.dat", "A.ANS  first\nB.ANS  second\n*\n");
  dir.write("b.ans", "picture B");
  // Five keys give five frames: the menu at the start and after Down, the file, the file in 50
  // lines after M, and the menu again after the first Esc.
  lm.keys({pc::key::kDown, pc::key::kEnter, "M", pc::key::kEsc, pc::key::kEsc});
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(lm.log.frames.size(), 5u);
  EXPECT_EQ(frame(2).row(1).substr(0, 17), "0 Lines \"B.ANS\"  ");
  EXPECT_EQ(frame(2).row(2).substr(0, 9), "picture B");
  EXPECT_EQ(frame(3).rows, 50);
  EXPECT_EQ(frame(4).rows, 25);
  EXPECT_EQ(name_cell(frame(4), 17), "B.ANS       ");
  EXPECT_EQ(state.line_mode, 0);
}

TEST_F(GlintMenu, EnterOnAMissingFileEndsWithError) {
  dir.write("glint.dat", "GONE.ANS  not here\n*\n");
  // view_file ends the run itself here instead of returning to the menu, and the status is still
  // 0.
  lm.keys({pc::key::kEnter, "x", pc::key::kEsc});
  ASSERT_EQ(run(), 0);
  std::string screen;
  for (int r = 0; r < 25; ++r) screen += lm.m.screen.row_text(r);
  EXPECT_NE(screen.find("Error!"), std::string::npos);
  EXPECT_FALSE(lm.log.script_done());  // Esc was never read
}

TEST_F(GlintMenu, EnterInAnEmptyMenuDoesNothing) {
  dir.write("glint.dat", "*\n");
  // With no entries Enter opens nothing and Down stays at selection 0; frame 1 is the menu redrawn
  // after Enter.
  lm.keys({pc::key::kEnter, pc::key::kDown, pc::key::kEsc});
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(lm.log.frames.size(), 3u);
  for (int r = 12; r <= 21; ++r) EXPECT_EQ(name_cell(frame(1), r), std::string(12, ' '));
  EXPECT_EQ(frame(1).rows, 25);
}

TEST_F(GlintMenu, OverlongTextStaysInsideTheBoxes) {
  dir.write("glint.dat", "ABCDEFGHIJKLMNOP " + std::string(45, 'x') + "\n*\n");
  lm.keys({pc::key::kEsc});
  ASSERT_EQ(run(), 0);
  const Frame& f = frame(0);
  // The name is cut twice: read_menu keeps 14 of the 16 letters, and write_field shows 12 of
  // those.
  EXPECT_EQ(f.row(17).substr(16, 12), "ABCDEFGHIJKL");
  EXPECT_EQ(f.row(17)[28], static_cast<char>(menu_picture[(16 * 80 + 28) * 2]));  // box edge kept
  // The record keeps one blank and 38 letters; the 33-column field shows the blank in column 32
  // and 32 letters after it.
  EXPECT_EQ(f.row(17).substr(32, 32), std::string(32, 'x'));
  EXPECT_EQ(f.row(17)[64], static_cast<char>(menu_picture[(16 * 80 + 64) * 2]));
}

}  // namespace
}  // namespace glint
