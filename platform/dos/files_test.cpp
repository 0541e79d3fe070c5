#include "dos/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "errors.h"
#include "harness.h"

namespace pc::dos {
namespace {

std::vector<std::string> listing(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

int code_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const RuntimeError& e) {
    return e.code();
  }
  return 0;
}

TEST(ReplaceFile, ReplacesTheCaseInsensitiveMatchKeepingItsMode) {
  TempDir dir;
  dir.write("Q-DIZ.Q", "old");
  chmod((dir.path() / "Q-DIZ.Q").c_str(), 0640);
  replace_file("q-diz.q", "new list");
  replace_file("q-app1.txt", "form");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"Q-DIZ.Q", "q-app1.txt"}));
  EXPECT_EQ(dir.read("Q-DIZ.Q"), "new list");
  EXPECT_EQ(dir.read("q-app1.txt"), "form");
  struct stat st;
  stat((dir.path() / "Q-DIZ.Q").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The write fails for root too: the file-size limit stops it (run in a child to keep the limit there).
TEST(ReplaceFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  dir.write("q-diz.q", "old titles");
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 4;
    setrlimit(RLIMIT_FSIZE, &lim);
    _exit(code_of([] { replace_file("Q-DIZ.Q", std::string(1000, 'n')); }));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), err::kDiskFull);
  EXPECT_EQ(dir.read("q-diz.q"), "old titles");
  EXPECT_EQ(listing(dir), std::vector<std::string>{"q-diz.q"});
}

TEST(ReplaceFile, RefusedReplacementsLeaveEverythingAsItWas) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "list.q");
  dir.write("ro.txt", "keep");
  chmod((dir.path() / "ro.txt").c_str(), 0444);
  EXPECT_NE(code_of([] { replace_file("list.q", "x"); }), 0);
  EXPECT_EQ(code_of([] { replace_file("RO.TXT", "x"); }), err::kPermissionDenied);
  EXPECT_NE(code_of([] { replace_file("nodir/a.txt", "x"); }), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "list.q"));
  EXPECT_EQ(dir.read("ro.txt"), "keep");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"list.q", "ro.txt"}));
}

TEST(Files, ReadAndRename) {
  TempDir dir;
  dir.write("Q-Scroll.Q", "viewer");
  dir.write("taken.exe", "t");
  EXPECT_EQ(read_file("q-scroll.q"), "viewer");
  EXPECT_EQ(code_of([] { read_file("none"); }), err::kFileNotFound);

  EXPECT_EQ(rename_file("missing", "x"), 2);
  EXPECT_EQ(rename_file("q-scroll.q", "TAKEN.EXE"), 5);
  EXPECT_EQ(rename_file("q-scroll.q", "bad name"), 5);
  EXPECT_EQ(rename_file("q-scroll.q", "#001.exe"), 0);
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"#001.exe", "taken.exe"}));
  EXPECT_EQ(dir.read("#001.exe"), "viewer");
  EXPECT_EQ(dir.read("taken.exe"), "t");
}

}  // namespace
}  // namespace pc::dos
