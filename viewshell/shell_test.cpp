#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <functional>

#include "app/device_menu.h"
#include "testkit/harness.h"
#include "platform/sound/music_kit.h"
#include "testkit/test_tones.h"
#include "viewshell/shell.h"

namespace viewshell {
namespace {

using pc::key::kDown;
using pc::key::kEnter;
using pc::key::kEsc;
using pc::key::kF1;
using pc::key::kF2;

const char kDot = '\xF9';

std::string Block(int rows, int cols, char c, uint8_t a) {
  std::string b;
  b += static_cast<char>(rows - 1);
  b += static_cast<char>(cols - 1);
  for (int i = 0; i < rows * cols; ++i) {
    b += c;
    b += static_cast<char>(a);
  }
  return b;
}

// Nine pictures, each filled with its own letter so a test can tell which one shows.
std::string Screens(int lines = 9) {
  const char letters[] = "TMGHmsekc";
  std::string out;
  for (int i = 0; i < lines; ++i) {
    bool box = i >= 4;
    out += Block(box ? 12 : 25, box ? 50 : 80, letters[i], i == 1 ? 0x00 : 0x17) + "\r\n";
  }
  return out;
}

std::string Module(const std::string& title) { return testkit::ToneModule(0, true, 2000, title); }

std::string ListLine(const std::string& title, const std::string& name, int flag, const std::string& note) {
  return Fixed(title, 30) + "[" + Fixed(name, 13) + "]" + (flag ? " 1" : " 0") + " [" + Fixed(note, 20) +
         "]\r\n";
}

// Records the full-screen pictures shown (by their letter), each run of frames once.
class SpyPresenter : public pc::ScriptedPresenter {
 public:
  using ScriptedPresenter::ScriptedPresenter;
  void show(const pc::VideoMemory& screen, int64_t now) override {
    pc::ScriptedPresenter::show(screen, now);
    for (char c : std::string("HG")) {
      if (screen.row_text(11) == std::string(80, c) && (seen.empty() || seen.back() != c)) seen += c;
    }
    if (on_show) on_show();
  }
  std::string seen;
  std::function<void()> on_show;
};

// A shell in a fresh directory on a fake clock, driven by scripted keys.
class ViewshellTest : public ::testing::Test {
 protected:
  ViewshellTest() {
    m.music = std::make_unique<pc::sound::MusicKit>(pc::sound::Output::Memory);
    presenter.idle_limit_us = 60LL * 1000000;
    dir.write("q-view.q", Screens());
  }
  void keys(std::initializer_list<std::string> ks) {
    for (const auto& k : ks) presenter.script(k);
  }
  void type(const std::string& text) {
    for (char c : text) presenter.script(std::string(1, c));
  }
  int Run() {
    return pc::run_flow(m, [&](pc::Machine&) { shell.Run(); });
  }
  std::string Row(int r) const { return m.screen.row_text(r - 1); }
  std::string Text(int r, int c, int n) const { return Row(r).substr(c - 1, n); }
  // Entries 2.. as "NAME" strings.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (int i = 2; i <= shell.entryCount; ++i) out.push_back(shell.list[i].fileName);
    return out;
  }
  // A shell state as after BuildList, without running the program.
  void Build() {
    shell.BuildList();
    shell.mainScreen = Block(25, 80, ' ', 0x07);
    shell.editBox = shell.maskBox = shell.choiceBox = shell.musicBox = shell.scrollerBox =
        Block(12, 50, 'b', 0x17);
  }
  void Script(const std::string& name, const std::string& out) {
    dir.write(name, "#!/bin/sh\necho \"$@\" > " + out + "\n");
    chmod((dir.path() / name).c_str(), 0755);
  }

  pc::FakeClock clock;
  SpyPresenter presenter{clock};
  pc::Machine m{clock, presenter};
  pc::TempDir dir;
  Shell shell{m};
};

TEST_F(ViewshellTest, ListBuildKeepsFileLinesAndAddsNewFilesMaskByMask) {
  for (const char* f :
       {"b.ans", "A.ANS", "song.mod", "x.nfo", "p.pcx", "g.gra", "t.lit", "other.txt", "c.ans"}) {
    dir.write(f, "x");
  }
  std::filesystem::create_directory(dir.path() / "SUB.ANS");                   // directories never show
  dir.write(".hid.ans", "x");                                                  // nor hidden files
  dir.write("q-diz.q", ListLine("City at night[draft", "C.ANS", 1, "by us") +  // "[" in the title
                           ListLine("Gone", "GONE.ANS", 0, "") +               // missing file
                           ListLine("Text", "OTHER.TXT", 0, "") +              // other kind
                           ListLine("Outside", "../C.ANS", 0, "") +            // directory part
                           ListLine("Any", "*.ANS", 0, "") +                   // wildcard
                           ListLine("Blank", "", 0, "") +                      // no name
                           ListLine("Again", "c.ans", 0, "twice"));            // second line, lower case
  shell.BuildList();
  EXPECT_EQ(Names(), (std::vector<std::string>{"C.ANS", "C.ANS", "SONG.MOD", "A.ANS", "B.ANS", "X.NFO",
                                               "T.LIT", "G.GRA", "P.PCX"}));
  EXPECT_EQ(shell.storedCount, 3);
  const ListEntry& kept = shell.list[2];
  EXPECT_EQ(kept.title, Fixed("City at night", 30));
  EXPECT_EQ(kept.note, Fixed("by us", 20));
  EXPECT_EQ(kept.scrollerFlag, 1);
  EXPECT_EQ(shell.list[4].title, "SONG.MOD" + std::string(22, kDot));
  EXPECT_EQ(shell.list[4].note, "     -New File-     ");
  // The rewrite drops what was not kept and adds the new files.
  std::string file = dir.read("q-diz.q");
  EXPECT_EQ(file.substr(0, 72), ListLine("City at night", "C.ANS", 1, "by us"));
  EXPECT_EQ(file.find("GONE"), std::string::npos);
  EXPECT_EQ(file.find("OTHER"), std::string::npos);
  EXPECT_EQ(file.size(), 9u * 72);
  EXPECT_EQ(shell.lastPageStart, 1);
}

// A list file kept elsewhere through a symlink is read through it and rewritten where it
// lives; the link stays.
TEST_F(ViewshellTest, ASymlinkedListFileKeepsItsTitlesAndStaysALink) {
  dir.write("A.ANS", "x");
  dir.write("B.MOD", "x");
  std::filesystem::create_directory(dir.path() / "titles");
  dir.write("titles/list", ListLine("Kept title", "A.ANS", 1, "note"));
  std::filesystem::create_symlink("titles/list", dir.path() / "q-diz.q");
  shell.BuildList();
  EXPECT_EQ(shell.list[2].title, Fixed("Kept title", 30));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "q-diz.q"));
  EXPECT_EQ(dir.read("titles/list"), ListLine("Kept title", "A.ANS", 1, "note") +
                                         ListLine(PadDots("B.MOD", 30), "B.MOD", 0, "     -New File-     "));
}

TEST_F(ViewshellTest, NoListFileAndNoFilesGiveTheQuitEntryAlone) {
  Build();
  EXPECT_EQ(shell.entryCount, 1);
  EXPECT_TRUE(dir.exists("q-diz.q"));
  EXPECT_EQ(dir.read("q-diz.q"), "");
  shell.DrawList();
  shell.DrawStatus();
  EXPECT_EQ(Text(3, 26, 30), "QUIT ANSI VIEWER!" + std::string(13, kDot));
  EXPECT_EQ(Text(21, 39, 4), "V4.1");
  EXPECT_EQ(Text(21, 29, 3), " 0 ");
  EXPECT_EQ(Text(22, 29, 3), " 0 ");
  EXPECT_EQ(Text(21, 69, 7), "DEFAULT");
}

// No cap: every file is listed, every line kept, through a start, a title edit and the next start.
TEST_F(ViewshellTest, SixHundredFilesAndTheirTitlesAreAllKept) {
  std::string lines;
  for (int i = 0; i < 550; ++i) {
    std::string name = "F" + std::to_string(i) + ".ANS";
    dir.write(name, "x");
    lines += ListLine("title " + std::to_string(i), name, 0, "");
  }
  dir.write("q-diz.q", lines);
  for (int i = 0; i < 50; ++i) dir.write("N" + std::to_string(i) + ".MOD", "x");
  Build();
  EXPECT_EQ(shell.entryCount, 601);
  EXPECT_EQ(shell.list[551].title, Fixed("title 549", 30));
  EXPECT_EQ(shell.list[552].fileName, "N0.MOD");
  EXPECT_EQ(dir.read("q-diz.q").substr(0, lines.size()), lines);
  shell.current = 590;
  type("Late\r");
  shell.EditTitle();
  shell.BuildList();
  EXPECT_EQ(shell.entryCount, 601);
  EXPECT_EQ(shell.list[590].title, PadDots("Late", 30));
  std::string file = dir.read("q-diz.q");
  EXPECT_EQ(file.size(), 600u * 72);
  EXPECT_EQ(file.substr(0, lines.size()), lines);
  // The last page is reachable.
  shell.current = 601;
  shell.DrawList();
  EXPECT_EQ(Text(3, 26, 30), shell.list[593].title);
  EXPECT_EQ(Text(11, 26, 30), PadDots("N9.MOD", 30));
}

// A start that finds the list as it is writes nothing; one that finds a new file or a file
// gone writes the list again.
TEST_F(ViewshellTest, TheListFileIsWrittenOnlyWhenTheListChanged) {
  dir.write("A.ANS", "x");
  dir.write("q-diz.q", ListLine("kept", "A.ANS", 0, "note"));
  auto identity = [&] {
    struct stat st {};
    stat((dir.path() / "q-diz.q").c_str(), &st);
    return st.st_ino;
  };
  Build();
  const ino_t first = identity();
  shell.BuildList();
  EXPECT_EQ(identity(), first);
  dir.write("B.MOD", "x");
  shell.BuildList();
  EXPECT_NE(identity(), first);
  EXPECT_NE(dir.read("q-diz.q").find("[B.MOD"), std::string::npos);
  const ino_t second = identity();
  std::filesystem::remove(dir.path() / "A.ANS");
  shell.BuildList();
  EXPECT_NE(identity(), second);
  EXPECT_EQ(dir.read("q-diz.q").find("kept"), std::string::npos);
}

// A list that came from a DOS archive, named in capitals, is the one read and rewritten.
TEST_F(ViewshellTest, AListFileInCapitalsIsReadAndRewrittenInPlace) {
  dir.write("A.ANS", "x");
  dir.write("B.MOD", "x");
  dir.write("Q-DIZ.Q", ListLine("kept", "A.ANS", 0, "note"));
  shell.BuildList();
  EXPECT_EQ(shell.storedCount, 2);
  EXPECT_FALSE(dir.exists("q-diz.q"));
  const std::string file = dir.read("Q-DIZ.Q");
  EXPECT_EQ(file.find(ListLine("kept", "A.ANS", 0, "note")), 0u);
  EXPECT_NE(file.find("[B.MOD"), std::string::npos);
}

TEST_F(ViewshellTest, PagesOf16ShowMoreUntilTheLastPage) {
  struct Case {
    int files, current;
    const char* indicator;
    int lastPageStart;
  };
  for (Case c : {Case{15, 1, "V4.1", 1}, Case{16, 1, "MORE", 17}, Case{16, 17, "V4.1", 17},
                 Case{31, 16, "MORE", 17}, Case{31, 32, "V4.1", 17}}) {
    SCOPED_TRACE(testing::Message() << c.files << " files, entry " << c.current);
    pc::TempDir sub;
    for (int i = 0; i < c.files; ++i) sub.write("F" + std::to_string(100 + i) + ".ANS", "x");
    Shell s(m);
    s.BuildList();
    EXPECT_EQ(s.lastPageStart, c.lastPageStart);
    s.current = c.current;
    s.DrawList();
    EXPECT_EQ(Text(21, 39, 4), c.indicator);
    EXPECT_EQ(m.screen.attr(20, 38), std::string(c.indicator) == "MORE" ? 0x8A : 0x01);
    // The selected entry is cyan on its row of the page, the others blue.
    int row = 3 + (c.current - 1) % 16;
    EXPECT_EQ(m.screen.attr(row - 1, 25), 0x03);
    EXPECT_EQ(s.shineRow, row);
  }
}

TEST_F(ViewshellTest, MovementKeysFollowTheLastCharacter) {
  for (int i = 0; i < 40; ++i) dir.write("F" + std::to_string(100 + i) + ".GRA", "x");
  Build();  // 41 entries: pages start at 1, 17, 33
  struct Case {
    int from;
    std::string k;
    int to;
  };
  for (const Case& c : {Case{1, kDown, 2},
                        Case{5, pc::key::kUp, 4},
                        Case{5, pc::key::kRight, 6},
                        Case{5, pc::key::kLeft, 4},
                        Case{5, pc::key::kPgDn, 21},
                        Case{30, pc::key::kPgDn, 41},
                        Case{20, pc::key::kPgUp, 4},
                        Case{10, pc::key::kPgUp, 1},
                        Case{1, pc::key::kUp, 1},
                        Case{41, kDown, 41},
                        Case{5, "P", 6},
                        Case{5, "H", 4},
                        Case{5, "M", 6},
                        Case{5, "K", 4},
                        Case{5, "Q", 21},
                        Case{20, "I", 4},
                        Case{5, "p", 5},
                        Case{5, "q", 5},
                        Case{5, "i", 5},
                        Case{5, "m", 5},
                        Case{5, "k", 5},
                        Case{5, "h", 5},
                        Case{5, "", 5},
                        Case{5, kF1, 5}}) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << testing::PrintToString(c.k));
    shell.current = c.from;
    shell.MoveSelection(c.k);
    shell.DrawList();
    EXPECT_EQ(shell.current, c.to);
  }
}

TEST_F(ViewshellTest, TitleEditorKeepsOldTitlesAndAsksAboutTheScrollerOnlyForAnsi) {
  dir.write("A.ANS", "x");
  dir.write("S.MOD", "x");
  Build();  // 2 = S.MOD, 3 = A.ANS
  const std::string old_mod = shell.list[2].title;
  struct Case {
    int entry;
    std::string keys;
    std::string title;
    int flag;
  };
  std::string blank_out = std::string(1, '\0') + "S";  // Del at pos 0 ... then Enter
  for (const Case& c :
       {Case{2, "\x1b", old_mod, 0},                        // Esc keeps it
        Case{2, std::string(30, '\b') + "\r", old_mod, 0},  // nothing to delete at pos 0: kept as is
        Case{2, " \r", old_mod, 0},                         // blanked out: the old one stays
        Case{2, "Tune\r", "Tune" + std::string(26, kDot), 0},
        Case{3, "City\rx\ry\r", "City" + std::string(26, kDot), 1},  // x asked again
        Case{3, "\r\x1b", "City" + std::string(26, kDot), 0}}) {     // Esc answers N
    SCOPED_TRACE(testing::PrintToString(c.keys));
    shell.current = c.entry;
    type(c.keys);
    shell.EditTitle();
    EXPECT_TRUE(presenter.script_done());
    EXPECT_EQ(shell.list[c.entry].title, c.title);
    EXPECT_EQ(shell.list[c.entry].scrollerFlag, c.flag);
    EXPECT_NE(dir.read("q-diz.q").find(c.title + "[" + Fixed(shell.list[c.entry].fileName, 13) + "]" +
                                       (c.flag ? " 1" : " 0")),
              std::string::npos);
  }
  // The quit entry cannot be retitled.
  shell.current = 1;
  type("New\r");
  shell.EditTitle();
  EXPECT_FALSE(presenter.script_done());
}

TEST_F(ViewshellTest, ACtrlZTypedIntoATitleDoesNotCutTheListFile) {
  for (const char* f : {"A.MOD", "B.MOD"}) dir.write(f, "x");
  Build();
  shell.current = 2;
  type("Z\x1aZ\r");
  shell.EditTitle();
  EXPECT_EQ(shell.list[2].title, PadDots("Z Z", 30));
  shell.current = 3;
  type("Kept\r");
  shell.EditTitle();
  shell.BuildList();
  EXPECT_EQ(shell.list[3].title, PadDots("Kept", 30));
}

TEST_F(ViewshellTest, ATitleWithABracketComesBackCutAtTheNextBuild) {
  dir.write("A.ANS", "x");
  Build();
  shell.current = 2;
  type("Big [1] show\rn\r");
  shell.EditTitle();
  EXPECT_EQ(shell.list[2].title, PadDots("Big [1] show", 30));
  shell.BuildList();
  EXPECT_EQ(shell.entryCount, 2);
  EXPECT_EQ(shell.list[2].title, Fixed("Big ", 30));
  EXPECT_EQ(shell.list[2].fileName, "A.ANS");
}

TEST_F(ViewshellTest, MaskDialogFiltersWithoutSavingAndDefaultBringsTheListBack) {
  for (const char* f : {"A.ANS", "B.ANS", "S.MOD", "README.TXT"}) dir.write(f, "x");
  Build();
  const std::string saved = dir.read("q-diz.q");
  // Esc: nothing changes.
  type("\x1b");
  shell.ApplyMask();
  EXPECT_EQ(shell.entryCount, 4);
  EXPECT_EQ(shell.maskName, "DEFAULT");
  // A user mask: only its files, all as new files, nothing written.
  shell.list[2].title = Fixed("Edited", 30);
  type("txt\r");
  shell.ApplyMask();
  EXPECT_EQ(Names(), std::vector<std::string>{"README.TXT"});
  EXPECT_EQ(shell.maskName, "*.TXT");
  EXPECT_EQ(shell.filterActive, 1);
  shell.DrawStatus();
  EXPECT_EQ(Text(21, 69, 5), "*.TXT");
  shell.current = 2;
  type("T\r");
  shell.EditTitle();  // does nothing while filtered
  EXPECT_FALSE(presenter.script_done());
  presenter.script_done();
  while (!presenter.script_done()) m.read_key();
  EXPECT_EQ(dir.read("q-diz.q"), saved);
  // Accepting the dots unchanged: the full list again, from the list file.
  type("\r");
  shell.ApplyMask();
  EXPECT_EQ(shell.filterActive, 0);
  EXPECT_EQ(shell.maskName, "DEFAULT");
  EXPECT_EQ(Names(), (std::vector<std::string>{"S.MOD", "A.ANS", "B.ANS"}));
  EXPECT_EQ(dir.read("q-diz.q"), saved);
}

TEST_F(ViewshellTest, EntriesAreShownByKind) {
  Script("q-scroll.q", "scrolled.txt");
  Script("q-vga.q", "pictured.txt");
  dir.write("C.ANS", "\x1b[1;33mHELLO");
  dir.write("F.ANS", "x");
  dir.write("N.NFO", "x");
  dir.write("P.PCX", "x");
  dir.write("G.GRA", Block(25, 80, 'g', 0x2E) + "\r\n");
  Build();
  auto show = [&](const std::string& name) {
    for (int i = 2; i <= shell.entryCount; ++i) {
      if (shell.list[i].fileName == name) shell.current = i;
    }
    ASSERT_EQ(shell.list[shell.current].fileName, name);
    shell.ShowEntry();
  };
  shell.soundDevice = music::kDeviceNoSound;

  type(" ");
  show("C.ANS");  // typed through the console's ANSI driver, then the prompt
  EXPECT_EQ(Text(1, 1, 5), "HELLO");
  EXPECT_EQ(m.screen.attr(0, 0), 0x0E);
  EXPECT_NE(Row(25).find("PRESS A KEY TO CONTINUE"), std::string::npos);

  type(" ");
  show("G.GRA");  // slid up by the shell itself
  EXPECT_EQ(Row(12), std::string(80, 'g'));
  EXPECT_EQ(m.screen.attr(11, 0), 0x2E);

  type(" ");
  show("N.NFO");  // the scrolling viewer, under its runnable name, then renamed back
  EXPECT_EQ(dir.read("scrolled.txt"), "N.NFO\n");
  EXPECT_TRUE(dir.exists("q-scroll.q"));
  EXPECT_FALSE(dir.exists("#001.exe"));

  shell.list[shell.current].scrollerFlag = 0;
  for (int i = 2; i <= shell.entryCount; ++i) {
    if (shell.list[i].fileName == "F.ANS") shell.list[i].scrollerFlag = 1;
  }
  type(" ");
  show("F.ANS");  // a flagged ANSI file goes to the scrolling viewer too
  EXPECT_EQ(dir.read("scrolled.txt"), "F.ANS\n");

  show("P.PCX");  // the picture viewer, no box and no prompt
  EXPECT_EQ(dir.read("pictured.txt"), "P.PCX 500\n");
  EXPECT_TRUE(dir.exists("q-vga.q"));
  EXPECT_FALSE(dir.exists("#000.exe"));
  EXPECT_TRUE(presenter.script_done());
}

TEST_F(ViewshellTest, AViewersComplaintIsReadBeforeThePrompt) {
  for (const char* viewer : {"q-scroll.q", "q-vga.q"}) {
    dir.write(viewer, "#!/bin/sh\necho \"$0: no file matches \\\"$1\\\"\" >&2\nexit 1\n");
    chmod((dir.path() / viewer).c_str(), 0755);
  }
  dir.write("GONE.NFO", "x");
  dir.write("GONE.PCX", "x");
  Build();
  shell.soundDevice = music::kDeviceNoSound;
  for (const char* name : {"GONE.NFO", "GONE.PCX"}) {
    for (int i = 2; i <= shell.entryCount; ++i) {
      if (shell.list[i].fileName == name) shell.current = i;
    }
    if (std::string(name) == "GONE.NFO") type(" ");  // the scrolling viewer's notice
    type(" ");
    shell.ShowEntry();
    std::string viewer = std::string(name) == "GONE.NFO" ? "./#001.exe" : "./#000.exe";
    EXPECT_EQ(Row(1).substr(0, viewer.size() + 28), viewer + ": no file matches \"" + name + "\"") << name;
    EXPECT_NE(Row(25).find("PRESS A KEY TO CONTINUE"), std::string::npos) << name;
    EXPECT_TRUE(presenter.script_done()) << name;
  }
  EXPECT_TRUE(dir.exists("q-scroll.q") && dir.exists("q-vga.q"));
}

TEST_F(ViewshellTest, AViewerLeftUnderItsRunningNameGetsItsNameBack) {
  struct Case {
    std::vector<std::string> before, after;
  } cases[] = {
      {{"#001.exe"}, {"q-scroll.q"}},
      {{"#000.exe"}, {"q-vga.q"}},
      {{"#000.exe", "#001.exe"}, {"q-vga.q", "q-scroll.q"}},
      // Both names there: which one is the viewer is not ours to guess.
      {{"#001.exe", "q-scroll.q"}, {"#001.exe", "q-scroll.q"}},
      {{"q-scroll.q", "q-vga.q"}, {"q-scroll.q", "q-vga.q"}},
  };
  for (const Case& c : cases) {
    for (const char* f : {"#000.exe", "#001.exe", "q-scroll.q", "q-vga.q"})
      std::filesystem::remove(dir.path() / f);
    for (const std::string& f : c.before) dir.write(f, f);
    shell.RecoverViewers();
    std::vector<std::string> now;
    for (const char* f : {"#000.exe", "#001.exe", "q-scroll.q", "q-vga.q"}) {
      if (dir.exists(f)) now.push_back(f);
    }
    std::vector<std::string> want = c.after;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(now, want) << c.before[0];
    if (c.before.size() == 1) {
      EXPECT_EQ(dir.read(c.after[0]), c.before[0]);  // the same file, renamed
    }
  }
}

TEST_F(ViewshellTest, OtherKindsAskWhichViewer) {
  Script("q-vga.q", "pictured.txt");
  dir.write("NOTES.TXT", "plain words");
  type("txt\r");
  Build();
  shell.ApplyMask();
  shell.current = 2;
  type("\x1b");  // Esc: nothing shown
  shell.ShowEntry();
  EXPECT_FALSE(dir.exists("pictured.txt"));
  type("z\r");  // not a choice: the box again
  type("p\r");  // lower case counts
  shell.ShowEntry();
  EXPECT_EQ(dir.read("pictured.txt"), "NOTES.TXT 500\n");
  type("a\r ");  // typed
  shell.ShowEntry();
  EXPECT_EQ(Text(1, 1, 11), "plain words");
  EXPECT_TRUE(presenter.script_done());
}

TEST_F(ViewshellTest, AModulePlaysWithItsBoxAndASecondOneReplacesIt) {
  dir.write("ONE.MOD", Module("first"));
  dir.write("TWO.MOD", Module("second"));
  Build();
  shell.soundDevice = music::kDeviceSoundBlaster;
  shell.current = 2;
  type(" ");
  shell.ShowEntry();
  ASSERT_TRUE(m.music->playing());
  EXPECT_EQ(m.music->level(1), 4);
  EXPECT_EQ(Text(10, 29, 7), "ONE.MOD");
  EXPECT_EQ(Text(7, 32, 30), "ONE.MOD" + std::string(23, kDot));
  EXPECT_EQ(Text(10, 51, 10).size(), 10u);
  EXPECT_EQ(Text(10, 53, 1), "-");
  EXPECT_EQ(Text(13, 28, 6), NumberText(static_cast<long>(Module("first").size())));
  EXPECT_EQ(m.screen.attr(9, 28), 0x0F);
  shell.current = 3;
  type(" ");
  shell.ShowEntry();
  EXPECT_TRUE(m.music->playing());
  EXPECT_EQ(Text(10, 29, 7), "TWO.MOD");
  // No sound: nothing plays and no box shows.
  shell.soundDevice = music::kDeviceNoSound;
  shell.ShowMainScreen();
  shell.ShowEntry();
  EXPECT_FALSE(m.music->playing());
  EXPECT_EQ(Row(10), std::string(80, ' '));
}

TEST_F(ViewshellTest, VisitorRunFromTitleToGoodbye) {
  dir.write("A.ANS", "x");
  dir.write("B.ANS", "x");
  keys({"9", "5", " "});                     // device menu ignores 9; title prompt
  keys({kDown, kDown, pc::key::kUp, kEsc});  // Esc quits from the loop
  keys({" "});                               // goodbye prompt
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(shell.soundDevice, music::kDeviceNoSound);
  EXPECT_EQ(shell.current, 2);
  EXPECT_EQ(presenter.seen, "G");
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), std::string(80, ' ')) << r;
  EXPECT_FALSE(m.keyboard.trap_is_on(kF1));
}

TEST_F(ViewshellTest, HelpComesOnF1AndTheShineGoesOnWhereItWas) {
  dir.write("A.ANS", "x");
  keys({"5", " ", kDown});
  // The shine offset in the last frame of the browse loop before the help, and the first after.
  int before = -1, after = -1;
  presenter.on_show = [&] {
    if (!m.keyboard.trap_is_on(kF1)) return;
    if (presenter.seen.empty())
      before = shell.shinePos;
    else if (after < 0)
      after = shell.shinePos;
  };
  presenter.script_at(2000000, kF1);
  presenter.script_at(4000000, " ");  // the help's prompt
  presenter.script_at(8000000, kEsc);
  presenter.script_at(9000000, " ");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(presenter.seen, "HG");
  ASSERT_GE(before, 0);
  EXPECT_EQ(after, before);  // the help prompt moved it far; it is put back
  EXPECT_EQ(shell.current, 2);
}

TEST_F(ViewshellTest, TrapWindows) {
  dir.write("A.ANS", "x");
  dir.write("S.MOD", Module("tune"));
  // Play the module (device 1), open the title editor on it, press F1 (nothing) and F2
  // (music stops, the edit goes on), then quit; F1 and F2 in the goodbye prompt do nothing.
  keys({"1", " ", kDown, kEnter, " "});  // S.MOD is entry 2: plays, its box prompt
  keys({" "});                           // title editor
  keys({kF1, "N", kF2, "e", "w", kEnter});
  keys({kEsc, kF1});  // quit; F1 is the goodbye prompt's key
  // The editor's window: F1 off, F2 on.
  bool silentInEditor = false;
  presenter.on_show = [&] {
    auto& kb = m.keyboard;
    if (!kb.trap_is_on(kF1) && kb.trap_is_on(kF2) && !m.music->playing()) silentInEditor = true;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(silentInEditor);
  EXPECT_EQ(shell.list[2].title, PadDots("New", 30));
  EXPECT_FALSE(m.music->playing());
  EXPECT_EQ(presenter.seen.find('H'), std::string::npos);
  EXPECT_NE(dir.read("q-diz.q").find(PadDots("New", 30) + "[S.MOD"), std::string::npos);
}

TEST_F(ViewshellTest, F2StopsTheMusicInTheBrowseLoopAndF1IsIgnoredDuringTheQuit) {
  dir.write("S.MOD", Module("tune"));
  keys({"1", " ", kDown, kEnter, " "});
  bool playedInLoop = false;
  presenter.on_show = [&] {
    if (m.music->playing() && m.keyboard.trap_is_on(kF2)) playedInLoop = true;
  };
  presenter.script_at(5000000, kF2);
  presenter.script_at(6000000, kEsc);
  presenter.script_at(7000000, kF2);
  presenter.script_at(8000000, kF1);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(playedInLoop);
  EXPECT_FALSE(m.music->playing());
  EXPECT_EQ(presenter.seen.find('H'), std::string::npos);
}

TEST_F(ViewshellTest, F2InTheHelpScreenStopsTheMusicWhileTheHelpShows) {
  dir.write("S.MOD", Module("tune"));
  keys({"1", " ", kDown, kEnter, " "});  // the module plays; back in the list
  bool playedInHelp = false, silentInHelp = false;
  presenter.on_show = [&] {
    if (m.screen.row_text(11) != std::string(80, 'H')) return;
    (m.music->playing() ? playedInHelp : silentInHelp) = true;
  };
  presenter.script_at(3000000, kF1);
  presenter.script_at(5000000, kF2);
  presenter.script_at(7000000, " ");  // closes the help
  presenter.script_at(10000000, kEsc);
  presenter.script_at(11000000, " ");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(playedInHelp);
  EXPECT_TRUE(silentInHelp);
}

TEST_F(ViewshellTest, FunctionKeysThatCameWhileTheirTrapsWereOffAreIgnored) {
  // Pressed while a trap is off (as while the status is drawn), F1 and F2 are ordinary keys:
  // no key test of the browse loop matches them.
  dir.write("A.ANS", "x");
  Build();
  shell.helpScreen = Block(25, 80, 'H', 0x17);
  m.keyboard.set_trap(kF1, [&] { shell.HelpTrap(); });
  m.keyboard.set_trap(kF2, [&] { shell.StopMusicTrap(); });
  m.keyboard.arrive(kF1);
  m.keyboard.arrive(kF2);
  keys({kEnter});
  shell.current = 2;
  shell.BrowseLoop();
  EXPECT_EQ(presenter.seen, "");
  EXPECT_EQ(shell.current, 2);
  EXPECT_FALSE(m.keyboard.trap_is_on(kF1));
  EXPECT_FALSE(m.keyboard.trap_is_on(kF2));
}

TEST_F(ViewshellTest, TheSelectionShineRunsOverTheTitleInItsColours) {
  for (const char* f : {"A.ANS", "B.ANS"}) dir.write(f, "x");
  Build();
  shell.current = 3;  // B.ANS, row 5
  shell.DrawList();
  shell.shinePos = 0;
  shell.shineDir = 1;
  shell.ShineStep();
  const std::string title = "B.ANS" + std::string(25, kDot);
  EXPECT_EQ(Text(5, 26, 30), title);  // the shine changes colours, never the text
  const int colours[9] = {3, 11, 11, 14, 15, 14, 11, 11, 3};
  EXPECT_EQ(m.screen.attr(4, 25), 0x03);  // column 26, left of the shine: selected colour
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.screen.attr(4, 26 + i), colours[i]) << "column " << 27 + i;
  EXPECT_EQ(m.screen.attr(4, 35), 0x03);
  // Back and forth between offsets 0 and 20, so it never leaves the 30 columns.
  int lo = 99, hi = -1;
  for (int step = 0; step < 60; ++step) {
    shell.ShineStep();
    lo = std::min(lo, shell.shinePos);
    hi = std::max(hi, shell.shinePos);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 20);
  EXPECT_EQ(Text(5, 26, 30), title);
  EXPECT_EQ(m.screen.attr(4, 54), 0x03);  // its last cell stays in the selected colour
}

TEST_F(ViewshellTest, ThePromptShineSweepsToColumn80WithoutScrolling) {
  m.screen.put(23, 0, 'X', 0x07);  // row 24 must stay where it is
  int widest = 0;
  std::vector<int> first;  // the colours of columns 1-9 after the first step
  presenter.on_show = [&] {
    widest = std::max(widest, shell.shinePos);
    if (first.empty() && shell.shinePos == 2) {
      for (int c = 0; c < 9; ++c) first.push_back(m.screen.attr(24, c));
    }
  };
  presenter.script_at(5000000, " ");
  shell.PressKeyPrompt();
  EXPECT_EQ(widest, 74);  // the seven cells then end at column 80
  EXPECT_EQ(first, (std::vector<int>{1, 1, 9, 11, 15, 11, 9, 1, 1}));  // its first step is to column 2
  EXPECT_EQ(m.screen.ch(23, 0), 'X');
  EXPECT_EQ(Row(25).substr(24, 31), "[-= PRESS A KEY TO CONTINUE =-]");
  EXPECT_EQ(Row(25).size(), 80u);
  EXPECT_EQ(m.screen.attr(24, 79) & 0xF0, 0);
}

// Started where the pack's pictures are short or missing (a wrong directory), the shell ends
// through its handler before it writes anything.
TEST_F(ViewshellTest, AShortOrMissingScreensFileEndsThroughTheErrorHandler) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing);
    pc::TempDir here;
    if (!missing) here.write("q-view.q", Screens(8));
    here.write("S.MOD", "x");
    keys({"5"});
    EXPECT_EQ(Run(), 1);
    int row = m.screen.cursor_row;  // the message ends with a line end
    EXPECT_EQ(Row(row).substr(0, 44), "Error has occured - shutting down the sound!");
    EXPECT_EQ(presenter.seen, "");
    EXPECT_FALSE(here.exists("q-diz.q"));
  }
}

TEST_F(ViewshellTest, AListFileThatCannotBeWrittenEndsThroughTheHandler) {
  dir.write("A.ANS", "x");
  std::filesystem::create_directory(dir.path() / "q-diz.q");
  keys({"5"});
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(Row(m.screen.cursor_row).find("Error has occured"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "q-diz.q"));
}

}  // namespace
}  // namespace viewshell
