/*
 * Checks the path from a typed DOS name to a host file: wildcard matching, cutting and validating
 * 8.3 names, the directory view, name resolution and packed timestamps. The view and resolution
 * tests share one directory full of awkward host names, links and special files, so that what the
 * listing hides can be compared with what a direct name still opens.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/dos/directory.h"
#include "platform/dos/names.h"
#include "platform/dos/wildcard.h"
#include "testkit/harness.h"

namespace pc::dos {
namespace {

TEST(Wildcard, DosMatchingTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},         {"*.*", "FOO.ANS", true},
      {"*", "README", true},           {"*", "FOO.ANS", false},
      {"*.", "FOO.ANS", false},        {"*.", "README", true},
      {"*.ANS", "FOO.ANS", true},      {"*.ans", "FOO.ANS", true},
      {"*.AN", "FOO.ANS", false},      {"*.AN?", "FOO.AN", true},
      {"A?.*", "A.TXT", true},         {"A?.*", "ABC.TXT", false},
      {"*A.TXT", "ZZZ.TXT", true},     {"FOOBARBAZ.TXT", "FOOBARBA.TXT", true},
      {"FOO.ANSI", "FOO.ANS", true},   {"C:\\ART\\*.ANS", "FOO.ANS", true},
      {"sub/f?o.a*", "FOO.ANS", true}, {"FOO.ANS", "FOO.ASC", false},
      {"FOO.A.S", "FOO.ANS", false},  // a second dot is an invalid pattern
      {"F;O.ANS", "F;O.ANS", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  EXPECT_FALSE(pattern_fcb("A.B.C"));
  // A star fills the rest of its field with "?": "ab" plus six makes 8, "t" plus two makes 3.
  EXPECT_EQ(*pattern_fcb("ab*.t*"), "AB??????T??");
}

TEST(Names, ParserCutsToEightPlusThree) {
  struct Case {
    const char* text;
    const char* name;  // "" for no valid name
  } cases[] = {
      {"q-vga.q.dat", "q-vga.q"},
      {"FOOBARBAZ.TXT", "FOOBARBA.TXT"},
      {"foo.ansi", "foo.ans"},
      {"#001", "#001"},
      {"#000.exe", "#000.exe"},
      {"sub\\pic.ans", "sub\\pic.ans"},
      {"*.ans", "*.ans"},
      {"x;rm", ""},
      {"x>y", ""},
      {".hidden", ""},
      {"", ""},
  };
  // value_or("") lets the table write a rejected name as "".
  for (const auto& c : cases) EXPECT_EQ(parse_name(c.text).value_or(""), c.name) << c.text;

  for (const char* ok : {"README", "A.B", "12345678.123", "#001.EXE", "Q-VGA.Q"})
    EXPECT_TRUE(is_valid_83(ok)) << ok;
  // The list covers each ground for refusal: empty base or extension, too many characters, a
  // second dot, wildcards, blanks, forbidden characters and separators.
  for (const char* bad :
       {"", ".X", "A.", "123456789", "A.1234", "A B", "A.B.C", "A?B", "A*", "X;Y", "X>Y", "A\\B", "A/B"})
    EXPECT_FALSE(is_valid_83(bad)) << bad;
}

// Host names that must never become DOS names, next to ordinary ones.
void make_hostile_dir(const TempDir& dir) {
  // Each file holds its own name as content, so its size is the length of the name. good.ans and
  // GOOD.ANS can coexist only on a case-sensitive file system.
  for (const char* n : {"a b.ans", "x;rm y.ans", "$(touch z).ans", "-rf.ans", "x>y.ans", ".hidden",
                        "toolongname.ans", "good.ans", "GOOD.ANS", "Other.Txt", "ro.txt",
                        "\xC3\xA9t\xC3\xA9.ans",  // "été": in code page 437
                        "\xE6\x97\xA5.ans",       // a CJK character: not
                        "\x9B.ans",               // not UTF-8
                        "\xC0\xAE.ans"})          // an overlong "."
    dir.write(n, n);
  std::filesystem::create_directory(dir.path() / "subdir");
  std::filesystem::create_directory_symlink("/tmp", dir.path() / "dirlink");
  std::filesystem::create_symlink("/etc/hostname", dir.path() / "filelink.ans");
  // The link's target is a device, not a regular file, so even its exact name must not resolve.
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.ans");
  mkfifo((dir.path() / "fifo.ans").c_str(), 0644);
  // Without write permission the file should show the read-only attribute.
  chmod((dir.path() / "ro.txt").c_str(), 0444);
}

TEST(DirectoryView, ShowsOnlySafeRegularFilesSortedInUpperCase) {
  TempDir dir;
  make_hostile_dir(dir);
  DirView view = read_dir(".");
  ASSERT_EQ(view.error, 0);
  std::vector<std::string> names, hosts;
  for (const auto& e : view.entries) {
    names.push_back(e.name);
    hosts.push_back(e.host_name);
  }
  // \x82 sorts last because std::string compares bytes as unsigned. Of good.ans and GOOD.ANS just
  // one can appear, as both have the same DOS name.
  EXPECT_EQ(names, (std::vector<std::string>{"GOOD.ANS", "OTHER.TXT", "RO.TXT", "\x82T\x82.ANS"}));
  EXPECT_EQ(hosts[0], "GOOD.ANS");  // the first of the case clash in byte order
  EXPECT_EQ(hosts[3], "\xC3\xA9t\xC3\xA9.ans");
  EXPECT_EQ(view.entries[1].attr, attr::kArchive);
  EXPECT_EQ(view.entries[2].attr, attr::kArchive | attr::kReadOnly);
  // "Other.Txt" is 9 characters long and was written with its own name.
  EXPECT_EQ(view.entries[1].size, 9u);

  EXPECT_EQ(read_dir("nowhere").error, ENOENT);
  EXPECT_EQ(read_dir("ro.txt").error, ENOTDIR);

  // The names alone are the same names: links, directories and the FIFO stay out.
  DirView bare = read_dir(".", {}, Details::kNamesOnly);
  std::vector<std::string> bare_names, bare_hosts;
  for (const auto& e : bare.entries) {
    bare_names.push_back(e.name);
    bare_hosts.push_back(e.host_name);
  }
  EXPECT_EQ(bare_names, names);
  EXPECT_EQ(bare_hosts, hosts);
}

TEST(Names, ResolveExactFirstThenCaseInsensitive) {
  TempDir dir;
  make_hostile_dir(dir);
  // The exact spelling reaches good.ans, although the view shows only GOOD.ANS for that pair;
  // "Good.Ans" fits neither exactly and gets the file in the view.
  EXPECT_EQ(resolve("good.ans").value_or(""), "./good.ans");
  EXPECT_EQ(resolve("Good.Ans").value_or(""), "./GOOD.ANS");
  EXPECT_EQ(resolve("other.txt").value_or(""), "./Other.Txt");
  // A symlink to a regular file is read by its own name, but is no file of the DOS view.
  EXPECT_EQ(resolve("filelink.ans").value_or(""), "./filelink.ans");
  // In another case the name has to go through the view, where links don't appear.
  EXPECT_FALSE(resolve("FILELINK.ANS"));
  EXPECT_FALSE(resolve("zero.ans"));
  EXPECT_FALSE(resolve("fifo.ans"));
  EXPECT_FALSE(resolve("subdir"));
  // No host file has these raw bytes as its name, so the match comes from the view: upper-casing
  // changes the "t" and leaves \x82 alone.
  EXPECT_EQ(resolve("\x82t\x82.ans").value_or(""), "./\xC3\xA9t\xC3\xA9.ans");  // opens by its host name
  EXPECT_FALSE(resolve("missing.txt"));
  dir.write("subdir/Pic.ANS", "p");
  // The backslash becomes a host separator, and the result has no "./" because the directory was
  // given.
  EXPECT_EQ(resolve("subdir\\pic.ans").value_or(""), "subdir/Pic.ANS");

  EXPECT_EQ(name_for_create("OTHER.TXT"), "./Other.Txt");
  // With no match the name keeps its typed case.
  EXPECT_EQ(name_for_create("new.Txt"), "./new.Txt");
}

TEST(DirectoryView, PacksTimesAndClampsTheDosRange) {
  struct tm tm {};
  tm.tm_year = 94;
  tm.tm_mon = 2;
  tm.tm_mday = 3;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // Leaves it to mktime to decide on daylight saving, so the local hour stays 14.
  tm.tm_isdst = -1;
  uint16_t time, date;
  pack_time(mktime(&tm), time, date);
  // Years count from 1980 and months from 1: 1994 gives 14, and tm_mon 2 is March, 3.
  EXPECT_EQ(date, (14 << 9) | (3 << 5) | 3);
  // Seconds are stored in steps of two, so 9 becomes 4.
  EXPECT_EQ(time, (14 << 11) | (5 << 5) | 4);
  pack_time(0, time, date);
  // 1970 lies before the DOS range and is raised to its start, 1 January 1980 at midnight.
  EXPECT_EQ(date, (1 << 5) | 1);
  EXPECT_EQ(time, 0);
  pack_time(std::time_t(5000000000LL), time, date);  // 2128
  // The year field has 7 bits, so the last date is 31 December 2107 (1980 + 127).
  EXPECT_EQ(date, (127 << 9) | (12 << 5) | 31);
}

}  // namespace
}  // namespace pc::dos
