/*
 * Runs the DOS-style directory search against real files in a temporary directory and checks the
 * result codes, the names found and the decoded entry fields. A search starts with FindFirst, goes
 * on with FindNext on the same block and machine while the code is 0, and the Found readers take
 * their values from that block after each success. One test searches in a child process, because
 * file permissions do not hold for a privileged user.
 */
#include "screenlib/dir_search.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "testkit/harness.h"

namespace screenlib {
namespace {

// Runs fn in a child without any capabilities, so permissions hold even when the tests run
// as root; returns what fn returned (its exit status).
int without_privileges(const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) {
    __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // Status 200 matches no search code used here, so a failed setup cannot pass for a search
    // result.
    if (syscall(SYS_capset, &hdr, data) != 0) _exit(200);
    // _exit ends the child without running exit handlers or the destructors of objects copied from
    // the parent, such as the temporary directory. The parent sees just the low eight bits of the
    // value, enough for a code like 31.
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DirSearch, VisitsEveryMatchOnceInNameOrderThenNoMoreFiles) {
  pc::TempDir dir;
  pc::TestMachine t;
  // Three names are expected back. With attribute 0 the directory sub.ans is left out, and so are
  // "a b.ans" and ".hid.ans", though they end in .ans.
  for (const char* n : {"zeta.ans", "Alpha.ANS", "mid.ans", "other.txt", "README", "a b.ans", ".hid.ans"})
    dir.write(n, "x");
  std::filesystem::create_directory(dir.path() / "sub.ans");

  SearchBlock block(64, ' ');
  int result = -1;
  std::vector<std::string> seen;
  FindFirst(t.m, block, "*.ans", 0, result);
  while (result == 0) {
    seen.push_back(FoundName(block));
    FindNext(t.m, block, result);
  }
  EXPECT_EQ(result, 18);
  EXPECT_EQ(seen, (std::vector<std::string>{"ALPHA.ANS", "MID.ANS", "ZETA.ANS"}));
  EXPECT_EQ(block.size(), 64u);

  // Two searches on their own blocks do not disturb each other.
  SearchBlock a(43, ' '), b(43, ' ');
  int ra, rb;
  FindFirst(t.m, a, "*.*", 0, ra);
  FindFirst(t.m, b, "*.ANS", 0, rb);
  FindNext(t.m, a, ra);
  ASSERT_EQ(ra, 0);
  EXPECT_EQ(FoundName(a), "MID.ANS");
  FindNext(t.m, b, rb);
  EXPECT_EQ(FoundName(b), "MID.ANS");

  // The searches are the machine's: another machine knows nothing of them.
  pc::TestMachine other;
  FindNext(other.m, a, ra);
  EXPECT_EQ(ra, 18);
}

TEST(DirSearch, ResultCodes) {
  pc::TempDir dir;
  pc::TestMachine t;
  dir.write("song.mod", "m");
  std::filesystem::create_directory(dir.path() / "Art");
  dir.write("Art/pic.ans", "p");
  dir.write("Sample01.ans", "s");
  // A missing name in an existing directory gives 2, while a missing directory, or a file used as
  // one, gives 3. The pattern with a zero byte needs its explicit length, 8 + 1 + 4 = 13, or the
  // string would end at the zero.
  struct Case {
    std::string pattern;
    int result;
    std::string name;
  } cases[] = {
      {"song.mod", 0, "SONG.MOD"},
      {"sample0?.*", 0, "SAMPLE01.ANS"},  // a name of the full 12 characters
      {"SONG.MOD", 0, "SONG.MOD"},
      {"nothing.mod", 2, ""},
      {"", 2, ""},
      {std::string("song.mod\0junk", 13), 0, "SONG.MOD"},
      {"missing\\*.*", 3, ""},
      {"song.mod\\*.*", 3, ""},
      {"Art\\*.ANS", 0, "PIC.ANS"},
      {"C:Art/pic.ans", 0, "PIC.ANS"},
      {"a:\\*.*", 21, ""},  // no disk in the drive, and no prompt
      {"B:song.mod", 21, ""},
      {"Q:song.mod", 3, ""},
      // Cut at 79 characters, the trailing "/nope" is gone and the rest matches.
      {[] {
         std::string p;
         // 35 times "./" is 70 characters and "song.mod?" makes 79, so the cut falls exactly
         // before "/nope". The last ? matches although no character is left for it.
         for (int i = 0; i < 35; ++i) p += "./";
         return p;
       }() +
           "song.mod?/nope",
       0, "SONG.MOD"},
  };
  for (const auto& c : cases) {
    SearchBlock block(64, ' ');
    int result = -1;
    FindFirst(t.m, block, c.pattern, 0, result);
    EXPECT_EQ(result, c.result) << c.pattern;
    if (c.result == 0) {
      EXPECT_EQ(FoundName(block), c.name) << c.pattern;
    }
  }
}

TEST(DirSearch, UnreadableDirectoryIsACriticalErrorNotAPrompt) {
  pc::TempDir dir;
  std::filesystem::create_directory(dir.path() / "locked");
  dir.write("locked/a.txt", "x");
  chmod((dir.path() / "locked").c_str(), 0);
  pc::TestMachine t;
  int code = without_privileges([&] {
    SearchBlock block(64, ' ');
    int result = -1;
    FindFirst(t.m, block, "locked\\*.*", 0, result);
    return result;
  });
  EXPECT_EQ(code, 31);  // 19 + general failure
}

TEST(DirSearch, FoundFieldsFromTheBlock) {
  SearchBlock block(43, '\0');
  // The date packs years since 1980, month and day: 14 gives 1994. The time packs hours, minutes
  // and two-second units, so the 4 reads as 8 seconds. Both are stored low byte first.
  unsigned date = (14 << 9) | (3 << 5) | 3;
  unsigned time = (14 << 11) | (5 << 5) | 4;
  block[22] = static_cast<char>(time & 0xFF);
  block[23] = static_cast<char>(time >> 8);
  block[24] = static_cast<char>(date & 0xFF);
  block[25] = static_cast<char>(date >> 8);
  EXPECT_EQ(FoundDate(block), "03-03-1994");
  EXPECT_EQ(FoundTime(block), "14:05:08");

  pc::TempDir dir;
  // 70000 does not fit in 16 bits, so the upper half of the size field counts too.
  dir.write("big.mod", std::string(70000, 'b'));
  chmod((dir.path() / "big.mod").c_str(), 0444);
  struct tm tm {};
  tm.tm_year = 2001 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 24;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  // An odd second cannot be held in two-second units: 31 comes back as 30.
  tm.tm_sec = 31;
  tm.tm_isdst = -1;
  struct timespec times[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
  // The name is relative, so the temporary directory must be the current one. Setting explicit
  // times needs ownership, not write permission, so the read-only mode does no harm.
  utimensat(AT_FDCWD, "big.mod", times, 0);

  pc::TestMachine t;
  SearchBlock found(64, ' ');
  int result = -1;
  FindFirst(t.m, found, "BIG.MOD", 0, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(FoundSize(found), 70000);
  EXPECT_EQ(FoundDate(found), "12-24-2001");
  EXPECT_EQ(FoundTime(found), "23:59:30");
  EXPECT_EQ(FoundAttr(found), 0x21);  // archive, read-only
}

}  // namespace
}  // namespace screenlib
