#include "platform/dos/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/files/safe_replace.h"
#include "testkit/harness.h"
#include "platform/terminal/tty_guard.h"
#include "testkit/child.h"
#include "testkit/replace_rule.h"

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

int failing_fsync(int) {
  errno = EIO;
  return -1;
}

// Each failure mid-way keeps the old file whole and leaves no temporary file behind. The
// size limit holds for root too and runs in a child to keep it there; SIGXFSZ is left at its
// default, which would end the process.
TEST(ReplaceFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int code;
  } cases[] = {
      {"file-size limit",
       [] {
         rlimit lim{};
         getrlimit(RLIMIT_FSIZE, &lim);
         lim.rlim_cur = 4;
         setrlimit(RLIMIT_FSIZE, &lim);
       },
       err::kDiskFull},
      {"fsync fails", [] { files::testing::set_fsync(failing_fsync); }, err::kDeviceIO},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("q-diz.q", "old titles");
    int status = testkit::in_child([&] {
      c.arrange();
      return code_of([] { replace_file("Q-DIZ.Q", std::string(1000, 'n')); });
    });
    EXPECT_EQ(status, c.code) << c.what;
    EXPECT_EQ(dir.read("q-diz.q"), "old titles") << c.what;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"q-diz.q"}) << c.what;
  }
}

int g_ready_fd = -1;
int announcing_fsync(int fd) {
  ssize_t w = write(g_ready_fd, "r", 1);
  (void)w;
  pause();
  return fsync(fd);
}

// A signal that ends the program while the new file is being flushed takes the temporary
// file with it; with the terminal guard's handlers in place they still run.
TEST(ReplaceFile, EndingSignalsDuringTheFlushRemoveTheTemporary) {
  struct Case {
    int sig;
    bool guard;
    int earlier;  // replacements done before
  } cases[] = {
      {SIGTERM, false, 0}, {SIGINT, false, 0}, {SIGHUP, false, 0}, {SIGTERM, true, 0}, {SIGTERM, true, 2}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("q-app1.txt", "old form");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      if (c.guard) tty_guard::install();
      for (int i = 0; i < c.earlier; ++i) replace_file("q-app2.txt", "earlier");
      g_ready_fd = ready[1];
      files::testing::set_fsync(announcing_fsync);
      replace_file("q-app1.txt", "new form");
      _exit(0);
    }
    close(ready[1]);
    char b;
    ASSERT_EQ(read(ready[0], &b, 1), 1);
    close(ready[0]);
    EXPECT_EQ(listing(dir).size(), c.earlier ? 3u : 2u);  // the temporary file is there now
    kill(pid, c.sig);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.sig;
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_EQ(listing(dir).size(), c.earlier ? 2u : 1u) << c.sig;
    EXPECT_EQ(dir.read("q-app1.txt"), "old form");
  }
}

// Replacements that ended leave nothing in the way of an ending signal: the program dies
// by it.
TEST(ReplaceFile, AfterReplacementsASignalStillEndsTheProgram) {
  for (bool guard : {false, true}) {
    TempDir dir;
    int status = testkit::in_child([guard] {
      if (guard) tty_guard::install();
      replace_file("q-app1.txt", "one");
      replace_file("q-app1.txt", "two");
      raise(SIGTERM);
      return 0;
    });
    EXPECT_EQ(status, 128 + SIGTERM) << guard;
    EXPECT_EQ(listing(dir), std::vector<std::string>{"q-app1.txt"});
    EXPECT_EQ(dir.read("q-app1.txt"), "two");
  }
}

std::vector<std::string> g_flushed;
bool g_fail_dir = false;
int recording_fsync(int fd) {
  struct stat st;
  fstat(fd, &st);
  g_flushed.push_back(S_ISDIR(st.st_mode) ? "dir" : "file");
  if (S_ISDIR(st.st_mode) && g_fail_dir) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

// The rename lasts only once the directory is flushed after it; a directory that cannot be
// flushed is reported, though the new file is in place by then.
TEST(ReplaceFile, FlushesTheFileThenTheDirectory) {
  TempDir dir;
  files::testing::set_fsync(recording_fsync);
  g_flushed.clear();
  replace_file("q-diz.q", "new");
  EXPECT_EQ(g_flushed, (std::vector<std::string>{"file", "dir"}));
  g_fail_dir = true;
  EXPECT_EQ(code_of([] { replace_file("q-diz.q", "newer"); }), err::kDeviceIO);
  g_fail_dir = false;
  files::testing::set_fsync(nullptr);
  EXPECT_EQ(dir.read("q-diz.q"), "newer");
  EXPECT_EQ(listing(dir), std::vector<std::string>{"q-diz.q"});
}

// A replaced symlink stays a link and its target gets the new bytes; a new file takes the umask.
TEST(ReplaceFile, ReplacesWhereTheFileReallyLivesAndHonoursTheUmask) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "data");
  dir.write("data/list.txt", "old");
  std::filesystem::create_symlink("data/list.txt", dir.path() / "q-diz.q");
  replace_file("q-diz.q", "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "q-diz.q"));
  EXPECT_EQ(dir.read("data/list.txt"), "new");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"data", "q-diz.q"}));
  EXPECT_EQ(read_file("q-diz.q"), "new");

  mode_t old = umask(027);
  replace_file("q-app2.txt", "form");
  umask(old);
  struct stat st;
  ASSERT_EQ(stat((dir.path() / "q-app2.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The list file and an answer file are written through a link only to a regular file inside
// the directory; anything else is refused as a file that cannot be created, and nothing
// changes in the directory or outside it.
TEST(ReplaceFile, ThroughLinksOnlyToRegularFilesInside) {
  for (const char* name : {"q-diz.q", "q-app1.txt"}) {
    for (const auto& c : testkit::replace_cases()) {
      TempDir dir;
      testkit::Outside out;
      c.make(dir.path(), out.path(), name);
      auto in_before = testkit::picture(dir.path());
      auto out_before = testkit::picture(out.path());
      int code = code_of([&] { replace_file(name, "new bytes"); });
      auto in_after = testkit::picture(dir.path());
      if (c.through) {
        EXPECT_EQ(code, 0) << name << ": " << c.what;
        in_before[c.lands] = "file new bytes";
      } else {
        EXPECT_EQ(code, err::kPermissionDenied) << name << ": " << c.what;
      }
      EXPECT_EQ(in_after, in_before) << name << ": " << c.what;
      EXPECT_EQ(testkit::picture(out.path()), out_before) << name << ": " << c.what;
    }
  }
}

// Someone who can write in the pack swaps the linked file's directory for a link to outside
// while the new file is being written, and plants a file under the temporary's name there:
// the rename still happens in the directory that was checked, and nothing outside changes.
std::filesystem::path g_swap_in, g_swap_out;
int swapping_fsync(int fd) {
  namespace fs = std::filesystem;
  if (!g_swap_in.empty()) {
    fs::rename(g_swap_in / "data", g_swap_in / "data.old");
    fs::create_symlink(g_swap_out, g_swap_in / "data");
    for (const auto& e : fs::directory_iterator(g_swap_in / "data.old"))
      if (e.path().filename().string().rfind(".real.txt.", 0) == 0)
        testkit::put(g_swap_out / e.path().filename(), "planted");
    g_swap_in.clear();
  }
  return fsync(fd);
}

TEST(ReplaceFile, ADirectorySwappedDuringTheWriteLeavesOutsideAlone) {
  TempDir dir;
  testkit::Outside out;
  std::filesystem::create_directory(dir.path() / "data");
  dir.write("data/real.txt", "old inside");
  testkit::put(out.path() / "real.txt", "the user's own");
  std::filesystem::create_symlink("data/real.txt", dir.path() / "q-diz.q");
  g_swap_in = std::filesystem::canonical(dir.path());
  g_swap_out = out.path();
  files::testing::set_fsync(swapping_fsync);
  code_of([] { replace_file("q-diz.q", "new bytes"); });
  files::testing::set_fsync(nullptr);
  EXPECT_EQ(testkit::picture(out.path())["real.txt"], "file the user's own");
  EXPECT_EQ(dir.read("data.old/real.txt"), "new bytes");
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
  // The size is checked before anything is read; FIFOs and devices are no files to read.
  EXPECT_EQ(code_of([] { read_file("q-scroll.q", 5); }), err::kOutOfMemory);
  EXPECT_EQ(read_file("q-scroll.q", 6), "viewer");
  EXPECT_EQ(read_file_start("q-scroll.q", 3), "vie");
  mkfifo((dir.path() / "fifo").c_str(), 0644);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
  uint64_t size = 0;
  EXPECT_EQ(open_regular(dir.path() / "fifo", size), -1);
  EXPECT_EQ(open_regular("zero", size), -1);
  EXPECT_EQ(code_of([] { read_file("zero"); }), err::kFileNotFound);
  // A file longer than its size said when it was opened is refused, never cut at the cap.
  std::filesystem::create_symlink("/proc/self/status", dir.path() / "status");
  EXPECT_EQ(code_of([] { read_file("status", 64); }), err::kOutOfMemory);
  EXPECT_NE(read_file("status").find("Name:"), std::string::npos);
  std::filesystem::remove(dir.path() / "fifo");
  std::filesystem::remove(dir.path() / "zero");
  std::filesystem::remove(dir.path() / "status");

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
