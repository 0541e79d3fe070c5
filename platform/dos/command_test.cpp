#include "platform/dos/command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "testkit/harness.h"

namespace pc::dos {
namespace {

struct Command : testing::Test {
  TestMachine t;
  TempDir dir;
  void run(const std::string& line) { RunCommand(t.m, line); }
  // Text of a row without its trailing blanks.
  std::string text(int r) {
    std::string s = t.row(r);
    return s.erase(s.find_last_not_of(' ') + 1);
  }
  void script(const std::string& name, const std::string& body) {
    dir.write(name, "#!/bin/sh\n" + body);
    chmod((dir.path() / name).c_str(), 0755);
  }
};

TEST_F(Command, TypeShowsAnAnsiFileCellByCell) {
  dir.write("Art.Ans",
            "\x1b[2J\x1b[2;1H\x1b[1;33;44mHi\x1b[0m"
            "\x1b[10;5HX"
            "\x1b[12;1H" +
                std::string(80, '=') +
                "\r\nafter"
                "\x1b[25;1H\x1b[31mbottom\r\nnew"
                "\x1a\x1b[1;1HJUNK");
  run("type art.ans");
  // The last line feed scrolled everything up one row.
  EXPECT_EQ(text(1), "Hi");
  EXPECT_EQ(t.attr(1, 1), 0x1E);
  EXPECT_EQ(t.attr(1, 2), 0x1E);
  EXPECT_EQ(t.attr(1, 3), 0x07);
  EXPECT_EQ(t.ch(9, 5), 'X');
  EXPECT_EQ(t.attr(9, 5), 0x07);
  EXPECT_EQ(t.row(11), std::string(80, '='));
  EXPECT_EQ(text(12), "");
  EXPECT_EQ(text(13), "after");
  EXPECT_EQ(text(24), "bottom");
  EXPECT_EQ(t.attr(24, 1), 0x04);
  EXPECT_EQ(text(25), "new");
  EXPECT_EQ(t.attr(25, 4), 0x04);  // the new row took the colour of the moment
  EXPECT_EQ(t.m.screen.cursor_row, 24);
  EXPECT_EQ(t.m.screen.cursor_col, 3);
}

TEST_F(Command, MessagesGoToTheScreenUnlessRedirected) {
  struct Case {
    std::string line, shown;
  } cases[] = {
      {"type none.ans", "File not found"},
      {"TYPE", "Required parameter missing"},
      {"ren none.ans x.ans", "File not found"},
      {"ren a.txt b.txt", "Duplicate file name or file not found"},
      {"frob", "Bad command or file name"},
      {"a.txt", "Bad command or file name"},
      {"notes", "Bad command or file name"},  // NOTES.BAT: no host program
      {"type none.ans >NUL", ""},
      {"ren none.ans x.ans > nul", ""},
      {"frob >Nul.txt", ""},
      {"", ""},
  };
  dir.write("a.txt", "A");
  dir.write("b.txt", "B");
  dir.write("notes.bat", "echo hi\r\n");
  chmod((dir.path() / "notes.bat").c_str(), 0755);
  for (const auto& c : cases) {
    t.m.screen.clear();
    t.m.screen.cursor_row = t.m.screen.cursor_col = 0;
    run(c.line);
    EXPECT_EQ(text(1), c.shown) << c.line;
    EXPECT_EQ(t.m.screen.cursor_row, c.shown.empty() ? 0 : 1) << c.line;
  }
  EXPECT_EQ(dir.read("a.txt"), "A");
  EXPECT_EQ(dir.read("b.txt"), "B");
}

TEST_F(Command, RedirectionToAFile) {
  dir.write("Page.Nfo", "text\r\n\x1a tail");
  run("type page.nfo >copy.txt");
  run("type none >>copy.txt");
  EXPECT_EQ(dir.read("copy.txt"), "text\r\nFile not found\r\n");
  EXPECT_EQ(text(1), "");
}

TEST_F(Command, RenameReadsNamesAsDosDoes) {
  dir.write("q-vga.q", "viewer");
  run("ren q-vga.q.dat #000.exe >NUL");
  EXPECT_TRUE(dir.exists("#000.exe"));
  EXPECT_FALSE(dir.exists("q-vga.q"));
  run("ren #000.EXE q-vga.q.dat >NUL");
  EXPECT_EQ(dir.read("q-vga.q"), "viewer");
  EXPECT_FALSE(dir.exists("#000.exe"));
  EXPECT_FALSE(dir.exists("q-vga.q.dat"));
}

TEST_F(Command, RunsAProgramWithItsArgumentsAndOutput) {
  script("#001.exe", "printf '%s|' \"$@\" > args.txt\necho out\n");
  run("#001 art.ans  500 >NUL");
  EXPECT_EQ(dir.read("args.txt"), "art.ans|500|");
  EXPECT_EQ(text(1), "");

  run("#001.EXE one >out.txt");
  EXPECT_EQ(dir.read("args.txt"), "one|");
  EXPECT_EQ(dir.read("out.txt"), "out\n");

  // Arguments reach the child as words, never through a shell.
  run("#001 $(touch z).ans x;rm `y` >NUL");
  EXPECT_EQ(dir.read("args.txt"), "$(touch|z).ans|x;rm|`y`|");
  EXPECT_FALSE(dir.exists("z"));

  // .COM comes before .EXE when no extension is given.
  script("#001.com", "echo com > which.txt\n");
  run("#001");
  EXPECT_EQ(dir.read("which.txt"), "com\n");
}

// TYPE reads in pieces: a sequence cut between two pieces still works, and Ctrl-Z ends the
// text however much follows.
TEST_F(Command, TypeOfALargeFileGoesOnAcrossPiecesAndStopsAtCtrlZ) {
  std::string bytes;
  while (bytes.size() + 6 <= 65536) bytes += "\x1b[1;1H";
  bytes += "\x1b[1;33mZ\x1a" + std::string(300000, 'J');
  dir.write("big.ans", bytes);
  mkfifo((dir.path() / "fifo.ans").c_str(), 0644);
  run("type big.ans");
  EXPECT_EQ(text(1), "Z");
  EXPECT_EQ(t.attr(1, 1), 0x0E);
  run("type fifo.ans");  // never waited on
  EXPECT_EQ(text(1), "ZFile not found");
}

TEST_F(Command, AChildsMessagesAreTypedOnTheScreenWhenItEnds) {
  struct Case {
    const char* body;
    bool said;
    std::vector<std::string> rows;
  } cases[] = {
      {"echo 'glint: no file matches \"GONE.NFO\"' >&2\nexit 1\n",
       true,
       {"glint: no file matches \"GONE.NFO\"", ""}},
      {"printf 'one\\ntwo' >&2\necho quiet\n", true, {"one", "two", ""}},
      {"echo 'only its output' \n", false, {""}},
      {"exit 3\n", false, {""}},
  };
  for (const Case& c : cases) {
    t.m.screen.clear(0x07);
    t.m.screen.cursor_row = t.m.screen.cursor_col = 0;
    script("say.exe", c.body);
    EXPECT_EQ(RunCommand(t.m, "say >NUL"), c.said) << c.body;
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(text(static_cast<int>(r) + 1), c.rows[r]) << c.body;
  }

  // A flood is cut to what a screen can use, and the child is never held up writing it.
  t.m.screen.clear(0x07);
  script("say.exe", "head -c 300000 /dev/zero | tr '\\0' x >&2\n");
  EXPECT_TRUE(RunCommand(t.m, "say >NUL"));
  EXPECT_EQ(text(1), std::string(80, 'x'));

  // A grandchild that keeps the messages open does not keep the parent waiting for it.
  script("say.exe", "echo started >&2\nsleep 120 &\necho $! > sleeper\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunCommand(t.m, "say >NUL"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  ::kill(std::stoi(dir.read("sleeper")), SIGKILL);
}

TEST_F(Command, HostileHostNamesDoNothingUnexpected) {
  for (const char* n : {"a b.ans", "x;rm y.ans", "$(touch z).ans", "-rf.ans", "x>y.ans", "y.ans"})
    dir.write(n, n);
  std::filesystem::create_directory(dir.path() / "sub");
  std::filesystem::create_directory_symlink(dir.path() / "sub", dir.path() / "dirlink.ans");
  TempDir outside;  // now the current directory; go back
  std::filesystem::current_path(dir.path());
  outside.write("secret.txt", "secret");
  std::filesystem::create_symlink(outside.path() / "secret.txt", dir.path() / "link.txt");

  run("type x;rm y.ans");
  run("type $(touch z).ans");
  run("type a b.ans");
  run("type dirlink.ans");
  run("ren link.txt stolen.txt");  // a symlink is never renamed
  run("ren dirlink.ans d.ans");
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(text(r), "File not found") << r;
  EXPECT_EQ(dir.read("y.ans"), "y.ans");
  EXPECT_FALSE(dir.exists("z"));
  EXPECT_TRUE(dir.exists("link.txt"));
  EXPECT_TRUE(dir.exists("dirlink.ans"));
  EXPECT_EQ(outside.read("secret.txt"), "secret");
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(t.ch(r, 16), ' ');

  // Redirection targets are DOS names too; a symlink is not written through.
  run("type y.ans >link.txt");
  EXPECT_EQ(outside.read("secret.txt"), "secret");
  EXPECT_EQ(text(7), "File creation error");
  // Reading by the name given goes through the link, as every program reads it.
  run("type link.txt");
  EXPECT_EQ(text(8), "secret");
}

}  // namespace
}  // namespace pc::dos
