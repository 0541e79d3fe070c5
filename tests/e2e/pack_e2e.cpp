// The demo pack as a visitor meets it: the sample files are there, and glint
// started in the pack offers the samples from its menu and shows one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
const fs::path kPack = QPACK_PACK_DIR;

TEST(PackE2e, SamplesAndStoredViewerAreInThePack) {
  for (const char* f :
       {"quark.ans", "tower.ans", "plasma.ans", "party.ans", "quark.nfo", "story.lit", "skyline.gra",
        "emblem.gra", "dusk.pcx", "nightrun.mod", "driftwd.mod", "glint.dat", "q-scroll.q"}) {
    EXPECT_TRUE(fs::is_regular_file(kPack / f)) << f;
  }
  EXPECT_GT(fs::file_size(kPack / "nightrun.mod"), 53000u);
  // The stored scrolling viewer must stay runnable once the shell renames it.
  struct stat st {};
  ASSERT_EQ(stat((kPack / "q-scroll.q").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(PackE2e, GlintInThePackShowsASampleFromItsMenu) {
  e2e::TmuxOptions o;
  o.dir = kPack.string();
  o.env["LANG"] = "C.UTF-8";
  e2e::TmuxSession s({(kPack / "glint").string()}, o);
  ASSERT_TRUE(s.wait_for("The group screen")) << s.capture();
  ASSERT_TRUE(s.wait_for("tower.ans")) << s.capture();
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("Q U A R K   I N F O   P A C K")) << s.capture();
  EXPECT_NE(s.capture().find("\"quark.ans\""), std::string::npos) << s.capture();
  s.send_keys({"Escape"});
  ASSERT_TRUE(s.wait_for("Description")) << s.capture();
  s.send_keys({"Escape"});
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
