#include "glint/view_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "glint/frame_log.h"
#include "testkit/harness.h"
#include "glint/render_ansi.h"

namespace glint {
namespace {

using pc::key::ext;

// A picture of n rows, "L000" to "L<n-1>", each ended by a line feed.
std::string numbered_rows(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "L%03d\n", i);
    s += line;
  }
  return s;
}

std::string text_at(const pc::Machine& m, int row, int col, int len) {
  std::string s;
  for (int c = 0; c < len; ++c) s += static_cast<char>(m.screen.ch(row - 1, col - 1 + c));
  return s;
}

struct GlintView : ::testing::Test {
  pc::TempDir dir;
  pc::TestMachine t;
  void SetUp() override { state.reset(); }
  int view(const std::string& name, std::initializer_list<std::string> keys) {
    t.keys(keys);
    return pc::run_flow(t.m, [&](pc::Machine& m) { view_file(m, name); });
  }
};

TEST_F(GlintView, WindowOffsets) {
  dir.write("pic.ans", numbered_rows(100));
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int offset;
  };
  const std::string down = pc::key::kDown;
  const std::vector<Case> cases = {
      {"up at the top", {pc::key::kUp}, 0},
      {"pgup from 160", {down, pc::key::kPgUp}, 0},
      {"pgup from 1600", {down, down, down, down, down, down, down, down, down, down, pc::key::kPgUp}, 0},
      {"pgup from 1760",
       {down, down, down, down, down, down, down, down, down, down, down, pc::key::kPgUp},
       160},
      {"three downs and a pgdn", {down, down, down, pc::key::kPgDn}, 2080},
      {"letters share the scan codes", {"P", "P", "P", "Q", "H"}, 1920},
      {"I is pgup", {pc::key::kPgDn, pc::key::kPgDn, "I"}, 1600},
      {"other keys do nothing", {down, "x", "p", pc::key::kLeft, pc::key::kF1}, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& k : c.keys) t.presenter.script(k);
    t.presenter.script(pc::key::kEsc);
    EXPECT_EQ(pc::run_flow(t.m, [&](pc::Machine& m) { view_file(m, "pic.ans"); }), 0);
    EXPECT_EQ(state.window_offset, c.offset);
    char top[16];
    std::snprintf(top, sizeof top, "L%03d", c.offset / 160);
    EXPECT_EQ(text_at(t.m, 2, 1, 4), top);
  }
}

TEST_F(GlintView, ScrollingStopsAtThePicturesLastRow) {
  dir.write("short.ans", numbered_rows(30));  // rows 0-30 reached
  view("short.ans", {pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kDown, pc::key::kEsc});
  EXPECT_EQ(state.window_offset, (30 - 23) * 160);
  EXPECT_EQ(text_at(t.m, 24, 1, 4), "L029");

  dir.write("tiny.ans", "ab");
  view("tiny.ans", {pc::key::kDown, pc::key::kPgDn, pc::key::kEsc});
  EXPECT_EQ(state.window_offset, 0);
}

TEST_F(GlintView, TallPicturesKeepTheWindowInsideTheVirtualScreen) {
  dir.write("tall.ans", numbered_rows(450));
  std::initializer_list<std::string> keys = {pc::key::kPgDn};
  for (int i = 0; i < 45; ++i) t.keys(keys);
  t.keys({pc::key::kDown, "M"});
  // The taller window of 43/50 lines stops earlier.
  for (int i = 0; i < 3; ++i) t.keys({pc::key::kDown});
  t.keys({pc::key::kEsc});
  pc::run_flow(t.m, [](pc::Machine& m) { view_file(m, "tall.ans"); });
  EXPECT_EQ(state.line_mode, 1);
  EXPECT_EQ(state.window_offset, (64000 - 9840) / 160 * 160);
  EXPECT_EQ(text_at(t.m, 2, 1, 4), "L338");
  EXPECT_EQ(text_at(t.m, 50, 1, 4), "L386");  // the last row of the 50 is drawn too

  state.line_mode = 0;
  view("tall.ans",
       {pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn,
        pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn,
        pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn,
        pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn,
        pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn,
        pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn,
        pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kPgDn, pc::key::kEsc});
  EXPECT_EQ(state.window_offset, 376 * 160);  // row 399 at the bottom
  EXPECT_EQ(text_at(t.m, 25, 1, 4), "L399");
  EXPECT_EQ(t.row(1).substr(0, 20), "400 Lines \"tall.ans\"");  // the rows that can be shown
}

TEST_F(GlintView, StatusLineAndLineModes) {
  dir.write("pic.ans", numbered_rows(100));
  LoggedMachine lm;
  lm.keys({pc::key::kDown, "M", "M", "m", pc::key::kRight, pc::key::kEsc});
  ASSERT_EQ(pc::run_flow(lm.m, [](pc::Machine& m) { view_file(m, "pic.ans"); }), 0);
  const auto& f = lm.log.frames;
  ASSERT_EQ(f.size(), 6u);
  const std::string status = "100 Lines \"pic.ans\"";
  // Before the first key: 25 lines, the status line across row 1, the window from row 2.
  EXPECT_EQ(f[0].rows, 25);
  EXPECT_EQ(f[0].row(1), status + std::string(80 - status.size(), ' '));
  EXPECT_EQ(f[0].attr(1, 1), 0x71);
  EXPECT_EQ(f[0].attr(1, 80), 0x71);
  EXPECT_EQ(f[0].row(2).substr(0, 4), "L000");
  // "M": 43/50 lines, row 1 blank, the window still one row down.
  EXPECT_EQ(f[2].rows, 50);
  EXPECT_EQ(f[2].row(1), std::string(80, ' '));
  EXPECT_EQ(f[2].row(2).substr(0, 4), "L001");
  EXPECT_EQ(f[2].row(50).substr(0, 4), "L049");
  // "M" again: back to 25 lines with the status line drawn again, same offset.
  for (int i : {3, 5}) {
    EXPECT_EQ(f[i].rows, 25) << i;
    EXPECT_EQ(f[i].row(1).substr(0, status.size()), status) << i;
    EXPECT_EQ(f[i].attr(1, 40), 0x71) << i;
    EXPECT_EQ(f[i].row(2).substr(0, 4), "L001") << i;
  }
  EXPECT_EQ(f[4].rows, 50);           // "m" toggles as well
  EXPECT_EQ(lm.m.screen.rows(), 25);  // Right arrow toggled back
  EXPECT_EQ(lm.m.screen.cursor_row, 0);
  EXPECT_EQ(lm.m.screen.cursor_col, 0);
}

TEST_F(GlintView, ModernModeShowsTheWholeFileInItsColours) {
  state.modern_mode = true;
  // 600 rows, LF only: the console driver keeps the column, so each row starts with CR.
  std::string tall;
  for (int i = 0; i < 600; ++i)
    tall += "\r" + std::string(i == 0 ? "\x1b[?7h\x1b[1;1;2;3t\x1b[0;4;5;6tR\x1b[0m" : "") +
            "\x1b[5;44mb\x1b[0mrow " + std::to_string(i) + "\n";
  dir.write("tall.ans", tall);
  LoggedMachine lm;
  lm.keys({pc::key::kPgDn, pc::key::kPgDn, pc::key::kEsc});
  ASSERT_EQ(pc::run_flow(lm.m, [](pc::Machine& m) { view_file(m, "tall.ans"); }), 0);
  const auto& f = lm.log.frames;
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].row(1).substr(0, 20), "600 Lines \"tall.ans\"");
  EXPECT_EQ(f[0].row(2).substr(0, 7), "Rbrow 0");  // the private mode is read, never shown
  // Blink stays blink without iCE colours; the 24-bit cell is listed in its colours.
  EXPECT_EQ(f[0].attr(2, 2), 0x97);
  ASSERT_EQ(f[0].true_colour.size(), 1u);
  EXPECT_EQ(f[0].true_colour[0], (pc::VideoMemory::TrueColourCell{1, 0, 0x010203, 0x040506}));
  EXPECT_EQ(f[2].row(2).substr(0, 8), std::string("brow 20\0", 8));
  // Past the PC viewer's 400 rows.
  state.reset();
  state.modern_mode = true;
  state.force_ice = true;
  lm.log.frames.clear();
  std::vector<std::string> keys(60, pc::key::kPgDn);
  for (const auto& k : keys) lm.log.script(k);
  lm.keys({pc::key::kEsc});
  ASSERT_EQ(pc::run_flow(lm.m, [](pc::Machine& m) { view_file(m, "tall.ans"); }), 0);
  const Frame& last = lm.log.frames.back();
  EXPECT_EQ(last.row(24).substr(0, 8), "brow 599");  // the empty row after the last line end below it
  // iCE colours: no blink, a bright blue background instead.
  EXPECT_EQ(last.attr(24, 1), 0x17);
  EXPECT_NE(std::find(last.true_colour.begin(), last.true_colour.end(),
                      pc::VideoMemory::TrueColourCell{23, 0, 0xAAAAAA, 0x5555FF}),
            last.true_colour.end());
  EXPECT_TRUE(lm.m.screen.true_colour.empty());  // the next screen is the PC's again
}

TEST_F(GlintView, StatusLineShowsTheRecordWhereThereIsRoom) {
  auto pad = [](const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); };
  std::string rec = "SAUCE00" + pad("Dusk over the bay", 35) + pad("ann", 20) + pad("the crew", 20) +
                    "20261223" + std::string(4, '\0') + "\x01\x01" + std::string(8, '\0') +
                    std::string(2, '\0') + std::string(22, '\0');
  dir.write("s.ans", "art\r\n\x1a" + rec);
  const std::string long_name = std::string(45, 'n') + ".ans";
  dir.write(long_name, "art\r\n\x1a" + rec);
  LoggedMachine lm;
  lm.keys({pc::key::kEsc, pc::key::kEsc});
  ASSERT_EQ(pc::run_flow(lm.m, [](pc::Machine& m) { view_file(m, "s.ans"); }), 0);
  ASSERT_EQ(pc::run_flow(lm.m, [&](pc::Machine& m) { view_file(m, long_name); }), 0);
  EXPECT_EQ(lm.log.frames[0].row(1).substr(0, 53), "1 Lines \"s.ans\"  Dusk over the bay by ann / the crew ");
  EXPECT_EQ(lm.log.frames[0].row(2).substr(0, 4), std::string("art\0", 4));  // the record is never drawn
  // A long name leaves room for the title only.
  EXPECT_EQ(lm.log.frames[1].row(1).substr(58), "\"  Dusk over the bay  ");

  // Without the Ctrl-Z in front of it the record is still not drawn, in either mode.
  dir.write("nz.ans", "art\r\n" + rec);
  for (bool modern : {false, true}) {
    state.modern_mode = modern;
    lm.log.frames.clear();
    lm.keys({pc::key::kEsc});
    ASSERT_EQ(pc::run_flow(lm.m, [](pc::Machine& m) { view_file(m, "nz.ans"); }), 0);
    EXPECT_EQ(lm.log.frames[0].row(2).substr(0, 4), std::string("art\0", 4)) << modern;
    EXPECT_EQ(lm.log.frames[0].row(3).substr(0, 5), std::string(5, '\0')) << modern;
  }
}

// A record as editors write it: character data, ANSI, the width, flags and font name.
std::string sauce_record(uint16_t width, uint8_t flags, const std::string& font) {
  std::string r = "SAUCE00" + std::string(35 + 20 + 20, ' ') + "20261223" + std::string(4, '\0') + "\x01\x01";
  r += static_cast<char>(width & 0xFF);
  r += static_cast<char>(width >> 8);
  r += std::string(6, '\0');
  r += '\0';
  r += static_cast<char>(flags);
  r += (font + std::string(22, '\0')).substr(0, 22);
  return r;
}

// Today's files in the modern view: a 132-column picture wraps where it was drawn and pans
// in the 80 columns, Home and End, the position on the status row, and the 50-line mode.
TEST_F(GlintView, ModernViewOfAWidePicture) {
  state.modern_mode = true;
  // 60 rows of 132 columns and no line ends: "L<n>" at column 1, "W<n>" at column 101.
  std::string art;
  for (int i = 0; i < 60; ++i) {
    std::string row(132, '.');
    std::string l = "L" + std::to_string(i), w = "W" + std::to_string(i);
    row.replace(0, l.size(), l);
    row.replace(100, w.size(), w);
    art += row;
  }
  dir.write("wide.ans", art + "\x1a" + sauce_record(132, 0, "IBM VGA"));
  LoggedMachine lm;
  lm.keys({ext(pc::scan::kEnd), ext(pc::scan::kRight), ext(pc::scan::kRight), ext(pc::scan::kRight),
           ext(pc::scan::kRight), ext(pc::scan::kRight), ext(pc::scan::kRight), ext(pc::scan::kRight),
           ext(pc::scan::kRight), ext(pc::scan::kHome), ext(pc::scan::kLeft), "M", pc::key::kEsc});
  ASSERT_EQ(pc::run_flow(lm.m, [](pc::Machine& m) { view_file(m, "wide.ans"); }), 0);
  const auto& f = lm.log.frames;
  ASSERT_EQ(f.size(), 13u);
  auto ends_with = [](const std::string& row, const std::string& tail) {
    return row.substr(80 - tail.size()) == tail;
  };
  EXPECT_EQ(f[0].row(1).substr(0, 19), "60 Lines \"wide.ans\"");
  EXPECT_TRUE(ends_with(f[0].row(1), "1-24/60  col 1-80/132")) << f[0].row(1);
  EXPECT_EQ(f[0].row(2).substr(0, 4), "L0..");
  EXPECT_EQ(f[0].row(3).substr(0, 4), "L1..");  // the row ended at column 132, not 80
  // End: the last row at the bottom, above the row the cursor ended on.
  EXPECT_EQ(f[1].row(24).substr(0, 3), "L59");
  EXPECT_TRUE(ends_with(f[1].row(1), "38-60/60  col 1-80/132")) << f[1].row(1);
  // Right pans 8 columns a key, as far as the picture's last column.
  EXPECT_EQ(f[2].row(24).substr(0, 4), "....");
  EXPECT_TRUE(ends_with(f[2].row(1), "col 9-88/132")) << f[2].row(1);
  EXPECT_EQ(f[9].row(24).substr(48, 3), "W59");  // column 101 of the picture at column 49
  EXPECT_TRUE(ends_with(f[9].row(1), "col 53-132/132")) << f[9].row(1);
  // Home: the top again, still panned; Left pans back.
  EXPECT_EQ(f[10].row(2).substr(48, 2), "W0");
  EXPECT_TRUE(ends_with(f[11].row(1), "1-24/60  col 45-124/132")) << f[11].row(1);
  // The 50-line mode keeps the status row.
  EXPECT_EQ(f[12].rows, 50);
  EXPECT_EQ(f[12].row(1).substr(0, 8), "60 Lines");
  EXPECT_TRUE(ends_with(f[12].row(1), "1-49/60  col 45-124/132")) << f[12].row(1);
  EXPECT_EQ(f[12].row(50).substr(0, 3), "...");
}

TEST_F(GlintView, ModernStatusRowSaysWhatItCouldNotShow) {
  state.modern_mode = true;
  struct Case {
    const char* name;
    std::string file;
    std::string status;  // the start of the status row
  };
  const std::vector<Case> cases = {
      {"cut at the last row", std::string(kModernRows + 5, '\n'),
       "20000 Lines \"f.ans\" [cut at 20000 rows]"},
      {"an Amiga font", "art\x1a" + sauce_record(80, 0, "Amiga Topaz 1+"),
       "0 Lines \"f.ans\" [font Amiga Topaz 1+ not available]"},
      {"a PC font is drawn", "art\x1a" + sauce_record(80, 0, "IBM VGA50"), "0 Lines \"f.ans\"   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("f.ans", c.file);
    LoggedMachine lm;
    lm.keys({pc::key::kEsc});
    ASSERT_EQ(pc::run_flow(lm.m, [](pc::Machine& m) { view_file(m, "f.ans"); }), 0);
    EXPECT_EQ(lm.log.frames[0].row(1).substr(0, c.status.size()), c.status);
  }
}

TEST_F(GlintView, ExitKeysAllEndTheViewAlike) {
  dir.write("pic.ans", numbered_rows(40));
  const std::pair<const char*, std::string> keys[] = {{"Esc", pc::key::kEsc},
                                                      {"Enter", pc::key::kEnter},
                                                      {"Space", " "},
                                                      {"Ctrl+Enter", "\n"},
                                                      {"Alt+D", ext(0x20)}};
  for (const auto& [what, k] : keys) {
    SCOPED_TRACE(what);
    t.keys({pc::key::kDown, k, "never read"});
    EXPECT_EQ(pc::run_flow(t.m, [](pc::Machine& m) { view_file(m, "pic.ans"); }), 0);
    EXPECT_EQ(state.window_offset, 160);
    EXPECT_EQ(t.m.keyboard.take(), "");
    EXPECT_FALSE(t.presenter.script_done());
    while (!t.presenter.script_done()) t.m.read_key();
  }
}

TEST_F(GlintView, TextModeLoading) {
  dir.write("crlf.ans", "abc\r\ndef");
  view("crlf.ans", {pc::key::kEsc});
  EXPECT_EQ(text_at(t.m, 3, 1, 4), std::string("def") + '\0');
  EXPECT_EQ(t.row(1).substr(0, 18), "1 Lines \"crlf.ans\"");

  dir.write("sauce.ans",
            "abc\x1a"
            "SAUCE00 trailing record");
  view("sauce.ans", {pc::key::kEsc});
  EXPECT_EQ(state.text_count, 3);
  EXPECT_EQ(text_at(t.m, 2, 1, 4), std::string("abc") + '\0');

  // An empty file: a blank window under the status line.
  dir.write("empty.ans", "");
  view("empty.ans", {pc::key::kEsc});
  EXPECT_EQ(t.row(1).substr(0, 19), "0 Lines \"empty.ans\"");
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(t.row(r), std::string(80, '\0')) << r;

  // DOS names: found whatever their case on the host.
  dir.write("Mixed.Ans", "xyz");
  view("MIXED.ANS", {pc::key::kEsc});
  EXPECT_EQ(text_at(t.m, 2, 1, 3), "xyz");
  EXPECT_EQ(t.row(1).substr(0, 19), "0 Lines \"MIXED.ANS\"");
}

TEST_F(GlintView, LongFilesShowTheirFirst60000Bytes) {
  std::string big(70000, 'x');
  big[59999] = 'y';
  dir.write("big.ans", std::string(1000, '\r') + big);
  view("big.ans", {pc::key::kEsc});
  EXPECT_EQ(state.text_count, 60000);
  EXPECT_EQ(state.text_buffer[59999], 'y');
}

// A missing file, and anything that is not a regular file even behind a symlink, is refused
// alike (and a FIFO is never waited on).
TEST_F(GlintView, MissingFileWritesErrorAndEndsWithZero) {
  mkfifo((dir.path() / "fifo.ans").c_str(), 0644);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.ans");
  std::filesystem::create_symlink("fifo.ans", dir.path() / "pipe.ans");
  for (const char* name : {"nothere.ans", "fifo.ans", "zero.ans", "pipe.ans", "/dev/zero"}) {
    SCOPED_TRACE(name);
    pc::TestMachine t;
    t.m.screen.put(5, 0, 'Q', 0x07);
    t.m.screen.cursor_row = 3;
    t.m.screen.cursor_col = 10;
    t.keys({"a", "b"});
    EXPECT_EQ(pc::run_flow(t.m,
                           [&](pc::Machine& m) {
                             view_file(m, name);
                             ADD_FAILURE() << "view_file returned";
                           }),
              0);
    EXPECT_EQ(text_at(t.m, 4, 11, 6), "Error!");
    EXPECT_EQ(t.ch(6, 1), 'Q');  // the rest of the screen is left as it was
    EXPECT_EQ(t.m.keyboard.take(), "");
    EXPECT_FALSE(t.presenter.script_done());  // only one key was waited for
  }
  // A symlink to a regular file is read through.
  std::filesystem::create_symlink(dir.path() / "real.txt", dir.path() / "link.ans");
  dir.write("real.txt", "via link");
  view("link.ans", {pc::key::kEsc});
  EXPECT_EQ(text_at(t.m, 2, 1, 8), "via link");
}

}  // namespace
}  // namespace glint
