// The command interpreter in a real terminal: a child takes the terminal over and draws its
// screen (even with its output sent to NUL), and the parent's screen comes back afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary directory for one test. Declare it before the session that works in it:
// locals are destroyed in reverse order, so the directory outlives the session.
struct Dir {
  fs::path path;
  Dir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/qpack-dos-e2e-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Dir() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

bool has(const std::string& pane, const std::string& text) { return pane.find(text) != std::string::npos; }

TEST(DosE2E, ChildScreenThenParentScreenBack) {
  Dir dir;
  // The name differs in case and extension from the KID typed below, so the interpreter has to
  // match it as DOS would.
  fs::copy_file(DOS_CHILD, dir.path / "Kid.exe");
  e2e::TmuxOptions o;
  o.dir = dir.path;
  e2e::TmuxSession s({DOS_PARENT, "KID", "one", "two.ans", ">nul"}, o);
  ASSERT_TRUE(s.wait_for("PARENT SCREEN")) << e2e::visible(s.capture());
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("CHILD SCREEN [one] [two.ans]")) << e2e::visible(s.capture());
  EXPECT_FALSE(has(s.capture(), "PARENT SCREEN"));
  EXPECT_FALSE(has(s.capture(), "CHILD STDOUT"));
  s.send_keys({"x"});
  // The parent prints this only after RunCommand returns, so the checks below see the screen after
  // the child's run.
  ASSERT_TRUE(s.wait_for("BACK IN THE PARENT")) << e2e::visible(s.capture());
  std::string pane = s.capture();
  EXPECT_TRUE(has(pane, "PARENT SCREEN")) << pane;
  EXPECT_FALSE(has(pane, "CHILD")) << pane;
  s.send_keys({"Enter"});
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(DosE2E, MessagesOfTheInterpreterShowOnTheParentScreen) {
  Dir dir;
  std::ofstream(dir.path / "plain.bat") << "echo not for the host\r\n";
  // Sets the execute bit, so a missing permission cannot be why the batch file is refused.
  fs::permissions(dir.path / "plain.bat", fs::perms::owner_all);
  e2e::TmuxOptions o;
  o.dir = dir.path;
  e2e::TmuxSession s({DOS_PARENT, "plain"}, o);
  ASSERT_TRUE(s.wait_for("PARENT SCREEN")) << e2e::visible(s.capture());
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("BACK IN THE PARENT")) << e2e::visible(s.capture());
  EXPECT_TRUE(has(s.capture(), "Bad command or file name")) << s.capture();
  s.send_keys({"Enter"});
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
