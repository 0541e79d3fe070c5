#include "glint/glint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "glint/frame_log.h"
#include "testkit/harness.h"
#include "glint/usage.h"
#include "glint/view_file.h"

namespace glint {
namespace {

struct GlintEntry : ::testing::Test {
  pc::TempDir dir;
  LoggedMachine lm;
  std::string complaint;
  void SetUp() override { state.reset(); }
  int run(const std::vector<std::string>& args) {
    return pc::run_flow(lm.m, [&](pc::Machine& m) { glint_main(m, args, complaint); });
  }
  // Status lines (row 1) of the frames shown, in order, one per view start.
  std::vector<std::string> views() const {
    std::vector<std::string> v;
    for (const auto& f : lm.log.frames) {
      std::string r = f.row(1);
      size_t q = r.find('"');
      if (q == std::string::npos || r.find(" Lines ") == std::string::npos) continue;
      std::string name = r.substr(q + 1, r.find('"', q + 1) - q - 1);
      if (v.empty() || v.back() != name) v.push_back(name);
    }
    return v;
  }
};

TEST_F(GlintEntry, WildcardRunCarriesTheLineModeAndEndsOnABlankScreen) {
  dir.write("one.ans", "first");
  dir.write("two.ans", "second");
  dir.write("note.txt", "not matched");
  lm.keys({"M", pc::key::kEsc, pc::key::kEsc});
  EXPECT_EQ(run({"*.ANS"}), 0);
  EXPECT_EQ(views(), (std::vector<std::string>{"ONE.ANS", "TWO.ANS"}));
  const auto& f = lm.log.frames;
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1].rows, 50);
  EXPECT_EQ(f[1].row(1), std::string(80, ' '));
  // The second file opens in 43/50 lines, with its status line.
  EXPECT_EQ(f[2].rows, 50);
  EXPECT_EQ(f[2].row(1).substr(0, 17), "0 Lines \"TWO.ANS\"");
  EXPECT_EQ(f[2].row(2).substr(0, 6), "second");
  // The end: 25 lines, cleared, the cursor after 29 blanks.
  EXPECT_EQ(lm.m.screen.rows(), 25);
  EXPECT_EQ(lm.m.screen.row_text(0), std::string(80, ' '));
  EXPECT_EQ(lm.m.screen.attr(0, 28), 0x07);
  EXPECT_EQ(lm.m.screen.cursor_col, 29);
  EXPECT_EQ(lm.m.screen.cursor_row, 0);
  EXPECT_TRUE(complaint.empty());
}

TEST_F(GlintEntry, EveryArgumentIsAPatternOrAnExistingFile) {
  dir.write("b.ans", "B");
  dir.write("a.ans", "A");
  dir.write("long picture name.ansi", "L");
  std::filesystem::create_directory(dir.path() / "art");
  dir.write("art/deep.ans", "D");
  lm.keys({pc::key::kEsc, pc::key::kEsc, pc::key::kEsc, pc::key::kEsc, pc::key::kEsc});
  EXPECT_EQ(run({"b.ans", "long picture name.ansi", "art/*.ANS", "A.ANS"}), 0);
  EXPECT_EQ(views(), (std::vector<std::string>{"b.ans", "long picture name.ansi", "art/DEEP.ANS", "A.ANS"}));
  EXPECT_FALSE(lm.log.script_done());  // four views, four keys
}

TEST_F(GlintEntry, NothingMatchedEndsWithOneAndSaysWhich) {
  dir.write("a.ans", "A");
  EXPECT_EQ(run({"*.XYZ"}), 1);
  EXPECT_EQ(complaint, "no file matches \"*.XYZ\"");
  EXPECT_TRUE(lm.log.frames.empty());
  EXPECT_EQ(lm.m.screen.cursor_col, 29);

  complaint.clear();
  EXPECT_EQ(run({"*.XYZ", "missing/*.ans"}), 1);
  EXPECT_EQ(complaint, "no files match \"*.XYZ\", \"missing/*.ans\"");

  // One match among misses is a run that showed something.
  complaint.clear();
  lm.keys({pc::key::kEsc});
  EXPECT_EQ(run({"*.XYZ", "a.ans"}), 0);
  EXPECT_TRUE(complaint.empty());
}

// Mistyped options are refused before anything is shown, with one line on standard error.
TEST_F(GlintEntry, CommandLineErrors) {
  dir.write("a.ans", "A");
  dir.write("b.ans", "B");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--moden", "a.ans"}, 2, "glint: unknown option --moden (glint --help lists them)\n"},
      {{"-x"}, 2, "glint: unknown option -x (glint --help lists them)\n"},
      {{"--9", "a.ans"}, 2, "glint: --9 draws a PNG: it needs --png\n"},
      {{"--modern", "--aspect", "a.ans"}, 2, "glint: --aspect draws a PNG: it needs --png\n"},
      // A directory that is not there is named once, not once a file.
      {{"--png", "pngs/", "a.ans", "b.ans"}, 1, "glint: pngs/: no such directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error);
    EXPECT_TRUE(lm.log.frames.empty());
  }
  EXPECT_FALSE(dir.exists("pngs"));
  // A file whose name starts with a dash is still a file.
  dir.write("-dash.ans", "D");
  lm.keys({pc::key::kEsc});
  EXPECT_EQ(run({"-dash.ans"}), 0);
  EXPECT_EQ(views(), (std::vector<std::string>{"-dash.ans"}));
}

TEST(PrintableName, NoNameSendsTheTerminalASequence) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"tower.ans", "tower.ans"},
      {"art/*.ans", "art/*.ans"},
      {"\x1b]2;owned\x07.ans", "\\033]2;owned\\a.ans"},  // would set the window title
      {"a\tb\r\n", "a\\tb\\r\\n"},
      {"del\x7f", "del\\177"},
      {"x\\y", "x\\\\y"},                                  // the escape character itself
      {"\xc3\xa9t\xc3\xa9.ans", "\xc3\xa9t\xc3\xa9.ans"},  // UTF-8 names stay readable
      {"\xe2\x96\x88\xf0\x9f\x8e\xb5", "\xe2\x96\x88\xf0\x9f\x8e\xb5"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\302\\2332J"},                  // C1 control, as UTF-8
      {"raw\x9b", "raw\\233"},              // not UTF-8: an 8-bit CSI
      {"\xc0\xaf", "\\300\\257"},           // overlong "/"
      {"\xed\xa0\x80", "\\355\\240\\200"},  // a surrogate
      {"cut\xe2\x96", "cut\\342\\226"},     // a sequence cut short
  };
  for (const Case& c : cases) EXPECT_EQ(glint::printable_name(c.name), c.shown) << c.shown;
}

TEST_F(GlintEntry, AnUnmatchedNameIsQuotedPrintably) {
  EXPECT_EQ(run({"\x1b]2;x\x07*.XYZ"}), 1);
  EXPECT_EQ(complaint, "no file matches \"\\033]2;x\\a*.XYZ\"");
}

TEST_F(GlintEntry, UsageAndVersionGoToStandardOutputWithoutAFrame) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help"}, {"-h"}}) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run(args), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), usage_as_plain_text());  // not a terminal
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("glint ") + QPACK_VERSION + "\n");
  EXPECT_TRUE(lm.log.frames.empty());
}

TEST_F(GlintEntry, NoArgumentWithAMenuFileRunsTheMenu) {
  dir.write("GLINT.DAT", "A.ANS a\n*\n");
  lm.keys({pc::key::kEsc});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(lm.log.frames.size(), 1u);
  EXPECT_EQ(lm.log.frames[0].row(17).substr(16, 5), "A.ANS");
}

TEST(GlintUsageText, HoldsItsFixedLines) {
  const std::string u(usage_text);
  for (const std::string& line : std::vector<std::string>{
           "Usage:", " GLINT filenam .ext   - Show an ansi\r\n",
           " GLINT *.ans\x1b[10C- Show a collec     of ansis\r\n",
           "Notes:", " If you press 'M' while v   ing, it'll throw you into 50/43 line mode.\r\n",
           " Pressing it again will take you out.\r\n", std::string(80, '\xc4')}) {
    EXPECT_NE(u.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(u.substr(u.size() - 12), "\x1b[0m\x1b[255D\r\n");
}

// What a pipe or a file gets: the PC's rows as UTF-8, nothing for a terminal to interpret.
TEST(GlintUsageText, PlainTextForPipes) {
  const std::string text = usage_as_plain_text();
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::vector<std::string> rows;
  for (size_t from = 0, lf; (lf = text.find('\n', from)) != std::string::npos; from = lf + 1)
    rows.push_back(text.substr(from, lf - from));
  ASSERT_GT(rows.size(), 5u);
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "\u2500";
  // The title's two rows as the cursor moves placed them, then the rule, an empty row, Usage.
  EXPECT_EQ(rows[0].substr(0, 2), "G ") << rows[0];
  EXPECT_NE(rows[1].find("by the qpack crew, 2026"), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2], rule);
  EXPECT_EQ(rows[3], "");
  EXPECT_EQ(rows[4], "Usage:");
  EXPECT_EQ(rows[6], " GLINT *.ans          - Show a collec     of ansis");
  // Valid UTF-8 throughout.
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<uint8_t>(text[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    ASSERT_NE(len, 0u) << "bad lead byte at " << i;
    ASSERT_LE(i + len, text.size());
    for (size_t k = 1; k < len; ++k) ASSERT_EQ(static_cast<uint8_t>(text[i + k]) >> 6, 2) << "at " << i;
    i += len;
  }
}

// A line that fills all 80 columns gets the line end of the PC's immediate wrap; others do not.
TEST(GlintUsageText, TerminalTextEndsFullRows) {
  const std::string full(80, 'x');
  EXPECT_EQ(usage_for_terminal(full + "\r\nnext\r\n", false), full + "\r\n\r\nnext\r\n");
  EXPECT_EQ(usage_for_terminal("\x1b[75Cabcd\r\n", false), "\x1b[75Cabcd\r\n");
  EXPECT_EQ(usage_for_terminal("\x1b[75Cabcde\r\n", false), "\x1b[75Cabcde\r\n\r\n");
  EXPECT_EQ(usage_for_terminal(std::string(79, 'x') + "\xc4", true), std::string(79, 'x') + "\u2500\r\n");
}

}  // namespace
}  // namespace glint
