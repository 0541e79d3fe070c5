// glint in a real terminal: a run over two files, the menu of glint.dat, the usage text,
// and a file that cannot be opened.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
const std::string kGlint = std::string(QPACK_PACK_DIR) + "/glint";

// A directory of its own for one test's files.
struct Dir {
  fs::path path;
  Dir() {
    char tmpl[] = "/tmp/glint-e2e-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Dir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
  }
};

// Rows "<tag> row N" in colour, CR LF ended, as ANSI editors save them.
std::string rows(const std::string& tag, int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += "\x1b[1;3" + std::to_string(1 + i % 7) + "m" + tag + " row " + std::to_string(i) + "\x1b[0m\r\n";
  return s;
}

e2e::TmuxOptions options(const Dir& d, int rows = 25) {
  e2e::TmuxOptions o;
  o.dir = d.path.string();
  o.rows = rows;
  o.env["LANG"] = "C.UTF-8";
  return o;
}

std::string line(const e2e::TmuxSession& s, size_t i) {
  auto l = s.lines();
  return i < l.size() ? l[i] : std::string();
}

bool line_has(const e2e::TmuxSession& s, size_t i, const std::string& text) {
  return s.wait_until([&](const std::string&) { return line(s, i).find(text) != std::string::npos; });
}

// The usage text's rule on row 3, the empty row the PC's wrap leaves, "Usage:" on row 5.
void expect_usage_rows(const e2e::TmuxSession& s) {
  auto l = s.lines();
  ASSERT_GT(l.size(), 4u) << s.capture();
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "─";
  EXPECT_EQ(l[2], rule) << s.capture();
  EXPECT_EQ(l[3], "") << s.capture();
  EXPECT_EQ(l[4], "Usage:") << s.capture();
}

TEST(GlintE2e, WildcardRunCarriesTheLineModeToTheNextFile) {
  Dir d;
  d.write("one.ans", rows("first", 60));
  d.write("two.ans", rows("second", 60));
  d.write("readme.txt", "not shown");
  e2e::TmuxSession s({kGlint, "*.ANS"}, options(d, 50));
  ASSERT_TRUE(line_has(s, 0, "60 Lines \"ONE.ANS\"")) << s.capture();
  ASSERT_TRUE(line_has(s, 1, "first row 0")) << s.capture();
  EXPECT_EQ(line(s, 25), "");  // 25 lines shown

  s.send_keys({"M"});
  ASSERT_TRUE(line_has(s, 49, "first row 48")) << s.capture();
  EXPECT_EQ(line(s, 0), "");  // no status line in 43/50 lines

  s.send_keys({"Escape"});
  ASSERT_TRUE(line_has(s, 0, "60 Lines \"TWO.ANS\"")) << s.capture();
  ASSERT_TRUE(line_has(s, 49, "second row 48")) << s.capture();

  s.send_keys({"Down"});
  ASSERT_TRUE(line_has(s, 1, "second row 1")) << s.capture();
  s.send_keys({"Escape"});
  EXPECT_EQ(s.wait_exit(), 0) << s.capture();
  EXPECT_EQ(s.capture().find("second row"), std::string::npos) << s.capture();
}

TEST(GlintE2e, MenuOfThreeEntries) {
  Dir d;
  d.write("glint.dat",
          "ALPHA.ANS The first one\r\nBETA.ANS The second one\r\nGAMMA.ANS The third one\r\n*\r\n");
  d.write("alpha.ans", rows("alpha", 5));
  d.write("beta.ans", rows("beta", 40));
  e2e::TmuxSession s({kGlint}, options(d));
  ASSERT_TRUE(line_has(s, 16, "ALPHA.ANS")) << s.capture();
  EXPECT_NE(line(s, 16).find("The first one"), std::string::npos);
  EXPECT_NE(line(s, 17).find("BETA.ANS"), std::string::npos);
  EXPECT_NE(line(s, 18).find("GAMMA.ANS"), std::string::npos);
  EXPECT_NE(line(s, 9).find("Description"), std::string::npos);

  s.send_keys({"Down"});
  ASSERT_TRUE(line_has(s, 16, "BETA.ANS")) << s.capture();
  EXPECT_NE(line(s, 15).find("ALPHA.ANS"), std::string::npos);

  s.send_keys({"Enter"});
  ASSERT_TRUE(line_has(s, 0, "40 Lines \"BETA.ANS\"")) << s.capture();
  s.send_keys({"M"});
  ASSERT_TRUE(s.wait_until([&](const std::string&) { return line(s, 0).empty(); })) << s.capture();
  s.send_keys({"Escape"});
  // Back in the menu, in 25 lines, with the selection kept.
  ASSERT_TRUE(line_has(s, 16, "BETA.ANS")) << s.capture();
  EXPECT_NE(line(s, 9).find("Description"), std::string::npos);

  s.send_keys({"Escape"});
  EXPECT_EQ(s.wait_exit(), 0) << s.capture();
  EXPECT_NE(s.capture().find("Usage:"), std::string::npos) << s.capture();
  expect_usage_rows(s);
}

TEST(GlintE2e, UsageWithoutAMenuFile) {
  // Code page 437 reaches a UTF-8 terminal as its glyphs, also where the user's locale is
  // missing or names one that is not generated (a login from another machine).
  for (const char* locale : {"C.UTF-8", "qq_QQ.UTF-8", ""}) {
    Dir d;
    e2e::TmuxOptions o = options(d);
    o.env["LC_ALL"] = locale;
    e2e::TmuxSession s({kGlint}, o);
    EXPECT_EQ(s.wait_exit(), 0) << s.capture();
    std::string pane = s.capture();
    EXPECT_NE(pane.find("GLINT filenam .ext   - Show an ansi"), std::string::npos) << locale << "\n" << pane;
    EXPECT_NE(pane.find("Notes:"), std::string::npos) << locale << "\n" << pane;
    EXPECT_NE(pane.find("────────"), std::string::npos) << locale << "\n" << pane;
    expect_usage_rows(s);
  }
}

// The modern mode in a 24-bit terminal: the private mode read, the editor's 24-bit colour and
// iCE colours drawn as such.
TEST(GlintE2e, ModernModeDrawsTodaysColours) {
  Dir d;
  d.write("now.ans", "\x1b[?7h\x1b[?33h\x1b[1;255;128;0tOrange\x1b[0m \x1b[5;44mice\x1b[0m\r\nsecond\r\n");
  e2e::TmuxSession s({kGlint, "--modern", "now.ans"}, options(d));
  ASSERT_TRUE(line_has(s, 1, "Orange ice")) << s.capture();
  EXPECT_EQ(line(s, 1).find("7h"), std::string::npos);
  bool drawn = s.wait_until([&](const std::string&) {
    auto rows = e2e::parse_pane(s.capture(true));
    return rows.size() > 1 && rows[1].size() > 8 && rows[1][0].fg == 0xFF8000 && rows[1][7].bg == 0x5555FF;
  });
  EXPECT_TRUE(drawn) << s.capture(true);
  s.send_keys({"Escape"});
  EXPECT_EQ(s.wait_exit(), 0) << s.capture();
}

TEST(GlintE2e, MissingFileFromTheMenuGivesError) {
  Dir d;
  d.write("glint.dat", "GONE.ANS Not on the disk\n*\n");
  e2e::TmuxSession s({kGlint}, options(d));
  ASSERT_TRUE(line_has(s, 16, "GONE.ANS")) << s.capture();
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("Error!")) << s.capture();
  EXPECT_TRUE(s.running());
  s.send_keys({"x"});
  EXPECT_EQ(s.wait_exit(), 0) << s.capture();
}

TEST(GlintE2e, PatternMatchingNothingSaysSo) {
  Dir d;
  e2e::TmuxSession s({kGlint, "*.XYZ"}, options(d));
  EXPECT_EQ(s.wait_exit(), 1) << s.capture();
  EXPECT_NE(s.capture().find("glint: no file matches \"*.XYZ\""), std::string::npos) << s.capture();
}

// A signal that ends the program, whichever, gives the terminal back as the shell had it.
TEST(GlintE2e, EndingSignalsLeaveTheTerminalSane) {
  Dir d;
  d.write("a.ans", rows("sig", 10));
  for (int sig : {SIGILL, SIGUSR1, SIGALRM, SIGXCPU, SIGSEGV}) {
    e2e::TmuxSession s({kGlint, "a.ans"}, options(d));
    ASSERT_TRUE(s.wait_for("sig row 9")) << s.capture();
    ASSERT_FALSE(s.terminal_sane()) << s.tty_modes();  // a view holds the terminal raw
    ASSERT_TRUE(s.signal(sig));
    EXPECT_EQ(s.wait_exit(), 128 + sig) << strsignal(sig);
    EXPECT_TRUE(s.terminal_sane()) << strsignal(sig) << "\n" << s.tty_modes();
  }
}

}  // namespace
