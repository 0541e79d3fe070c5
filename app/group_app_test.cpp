// groupapp in-process: fake clock, scripted keys, a small configuration file of our own.
#include "app/group_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "testkit/harness.h"
#include "testkit/test_tones.h"

namespace {

using groupapp::GroupApp;

std::string Block(int rows, int cols, char ch, uint8_t attr = 0x07) {
  std::string b;
  b += static_cast<char>(rows - 1);
  b += static_cast<char>(cols - 1);
  for (int i = 0; i < rows * cols; ++i) {
    b += ch;
    b += static_cast<char>(attr);
  }
  return b;
}

// Line k of the test configuration: one-cell pictures whose character tells the line apart,
// a menu picture of '#', a full-screen background of '.', full-screen forms of ':'.
char LineChar(int k) { return static_cast<char>(0x80 + k); }

std::string ConfigLine(int k) {
  if (k == 23) return Block(9, 32, '#');
  if (k == 36) return Block(25, 80, '.', 0x17);
  if (k >= 37) return Block(25, 80, ':');
  return Block(1, 1, LineChar(k));
}

std::string Config(int lines = 40, const std::string& end = "\r\n") {
  std::string s;
  for (int k = 1; k <= lines; ++k) s += ConfigLine(k) + end;
  return s;
}

std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < file.size()) {
    size_t e = file.find("\r\n", pos);
    if (e == std::string::npos) {
      out.push_back("<no CR LF>" + file.substr(pos));
      break;
    }
    out.push_back(file.substr(pos, e - pos));
    pos = e + 2;
  }
  return out;
}

class Groupapp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("q-app.q", Config());
    app.ReadConfiguration();
    // What the intro leaves: the background drawn and its strips taken.
    app.DrawPicture(app.background, 1, 1);
    app.upperStrip = app.con.GetBlock(12, 17, 13, 64);
    app.lowerStrip = app.con.GetBlock(14, 17, 15, 64);
  }
  uint32_t Ticks() { return tm.clock.ticks(); }
  // Answers typed into form fields, each ended by Enter.
  void Answer(const std::vector<std::string>& answers) {
    for (const auto& a : answers) {
      tm.type(a);
      tm.keys({pc::key::kEnter});
    }
  }

  pc::TempDir dir;
  pc::TestMachine tm;
  GroupApp app{tm.m};
};

TEST_F(Groupapp, WaitSecondsEndsAtTheClockStepItNeeds) {
  struct Case {
    float seconds;
    uint32_t ticks;
  } cases[] = {{4.0f, 73}, {0.01f, 1}, {0.05f, 1}, {0.06f, 2}};
  for (const auto& c : cases) {
    tm.clock.advance_us(12345);  // start somewhere inside a tick
    uint32_t t0 = Ticks();
    int64_t us0 = tm.clock.monotonic_us();
    app.WaitSeconds(c.seconds);
    EXPECT_EQ(Ticks() - t0, c.ticks) << c.seconds;
    EXPECT_GE(tm.clock.monotonic_us() - us0, c.seconds >= 1 ? 3950000 : 0) << c.seconds;
    EXPECT_EQ(app.delaySeconds + app.startTime + app.elapsedTime, 0.0f);
  }
}

TEST(GroupappClock, WaitAcrossMidnightEndsWhenItsTimeHasPassed) {
  pc::FakeClock late(86400LL * 1000000 - 1000000);  // one second before midnight
  pc::ScriptedPresenter presenter(late);
  pc::Machine m(late, presenter);
  GroupApp app(m);
  int64_t us0 = late.monotonic_us();
  app.WaitSeconds(4);
  int64_t waited = late.monotonic_us() - us0;
  EXPECT_GE(waited, 3900000);
  EXPECT_LE(waited, 4200000);
}

TEST_F(Groupapp, CornersSwingThroughEntriesTwoToTwentyFiveAndNeverDrawEntryOne) {
  // Entries 2-25 show lines 2..13, 12..1; the counter then wraps to 2.
  std::vector<int> expected;
  for (int k = 2; k <= 13; ++k) expected.push_back(k);
  for (int k = 12; k >= 1; --k) expected.push_back(k);
  for (int k = 2; k <= 6; ++k) expected.push_back(k);
  app.frameTable[1] = Block(1, 1, '!');  // entry 1 holds line 1 as entry 25 does: mark it apart
  for (size_t i = 0; i < expected.size(); ++i) {
    app.AnimationTick();
    EXPECT_EQ(tm.ch(3, 3), static_cast<uint8_t>(LineChar(expected[i]))) << "tick " << i + 1;
  }
  EXPECT_EQ(app.frameCounter[1], 6);
  // Corner 2 started at 10: after the same ticks it is on entry (10 + 29 - 2) % 24 + 2.
  EXPECT_EQ(app.frameCounter[2], (10 + 29 - 2) % 24 + 2);
  EXPECT_EQ(tm.ch(3, 69), static_cast<uint8_t>(app.frameTable[app.frameCounter[2]][2]));
  EXPECT_EQ(tm.ch(15, 3), static_cast<uint8_t>(app.frameTable[app.frameCounter[3]][2]));
  EXPECT_EQ(tm.ch(15, 69), static_cast<uint8_t>(app.frameTable[app.frameCounter[4]][2]));
}

TEST_F(Groupapp, MenuKeysMoveTheHighlightAndStopAtTheEdges) {
  using namespace pc::key;
  struct Case {
    std::vector<std::string> keys;
    int item;
  } cases[] = {
      {{kEnter}, 1},
      {{kDown, kEnter}, 2},
      {{"P", "P", kEnter}, 3},  // a typed capital P moves down like the arrow
      {{kDown, kDown, kDown, kDown, kDown, kDown, kEnter}, 5},
      {{kUp, kEnter}, 1},
      {{kDown, kDown, "H", kEnter}, 2},
      {{"p", "h", "x", kLeft, kEnter}, 1},
  };
  for (const auto& c : cases) {
    app.MenuEntry();
    for (const auto& k : c.keys) tm.keys({k});
    EXPECT_EQ(app.MenuKeyLoop(), c.item) << c.keys.size() << " keys to item " << c.item;
  }
}

TEST_F(Groupapp, HighlightIsDrawnOnlyWhenItMoves) {
  using namespace pc::key;
  app.MenuEntry();
  tm.keys({kUp, kEnter});
  EXPECT_EQ(app.MenuKeyLoop(), 1);
  // Up on the first item: the whole animation ran (frame 1 is drawn last), nothing printed.
  EXPECT_EQ(tm.ch(16, 25), static_cast<uint8_t>(LineChar(24)));
  for (int r = 10; r <= 14; ++r) EXPECT_EQ(tm.ch(r, 27), '#') << r;

  app.MenuEntry();
  tm.keys({kDown, kDown, kDown, kDown, kDown, kEnter});
  EXPECT_EQ(app.MenuKeyLoop(), 5);
  EXPECT_EQ(tm.ch(16, 50), static_cast<uint8_t>(LineChar(28)));
  EXPECT_EQ(tm.ch(16, 34), static_cast<uint8_t>(LineChar(32)));
  EXPECT_EQ(tm.row(13).substr(25, 26), "    Request a VGA/ANSI/MOD");
  EXPECT_EQ(tm.attr(13, 30), 0x08);  // left behind: dark grey
  EXPECT_EQ(tm.row(14).substr(25, 17), "             QUIT");
  EXPECT_EQ(tm.attr(14, 39), 0x0F);  // selected: white
}

TEST(GroupappFlow, EscQuitsAtOnceAndEnterOnQuitPlaysItsAnimationFirst) {
  using namespace pc::key;
  auto quit = [&](const std::string& last) {
    pc::TempDir d;
    d.write("q-app.q", Config());
    pc::TestMachine t;
    GroupApp a(t.m);
    t.keys({kDown, kDown, kDown, kDown, last});
    int64_t us0 = 0;
    int status = pc::run_flow(t.m, [&](pc::Machine&) {
      a.ReadConfiguration();
      a.DrawPicture(a.background, 1, 1);
      a.upperStrip = a.con.GetBlock(12, 17, 13, 64);
      a.lowerStrip = a.con.GetBlock(14, 17, 15, 64);
      us0 = t.clock.monotonic_us();
      a.MainMenu();
    });
    EXPECT_EQ(status, 0);
    // Credits on rows 1-3, the cursor below them, the corners on the closing picture.
    EXPECT_EQ(t.row(1).substr(0, 25), "Coding by: [NIGHT RAIDER]");
    EXPECT_EQ(t.row(2).substr(0, 45), "Sound by RVTN ('SILVER TONES') [Isle of duST]");
    EXPECT_EQ(t.row(3).substr(22, 23), "Playtime: (3:10.23 min)");
    EXPECT_EQ(t.m.screen.cursor_row + 1, 4);
    EXPECT_EQ(t.m.screen.cursor_col + 1, 1);
    for (auto [r, c] : {std::pair{3, 3}, {3, 69}, {15, 3}, {15, 69}})
      EXPECT_EQ(t.ch(r, c), static_cast<uint8_t>(LineChar(14))) << r << "," << c;
    EXPECT_FALSE(t.m.music->playing());
    return t.clock.ticks();
  };
  uint32_t esc = quit(kEsc);
  uint32_t enter = quit(kEnter);
  EXPECT_EQ(enter - esc, 8u);  // the Enter animation: eight frames with a tick after each
}

// Every wait of the effects lasts until the next clock step, so the intro and the credits
// take a fixed number of steps: an effect step too many or too few shows here.
TEST_F(Groupapp, IntroAndCreditsTakeTheirClockSteps) {
  // Flash 9, the 4 s wait 73, corner flash 9, 20 ticks, shutter 8, panel flash 9, three fades
  // of 9, logo 16, then a key already waiting at the prompt, and the shutter closing in 7.
  tm.keys({"a"});
  uint32_t t0 = Ticks();
  app.PlayIntro();
  EXPECT_EQ(Ticks() - t0, 9u + 73 + 9 + 20 + 8 + 9 + 27 + 16 + 7);
  // Panel flash 9, corner flash 9, shutter 7, flash 9, four fades of 9.
  t0 = Ticks();
  EXPECT_EQ(pc::run_flow(tm.m, [&](pc::Machine&) { app.QuitSequence(); }), 0);
  EXPECT_EQ(Ticks() - t0, 9u + 9 + 7 + 9 + 36);
}

TEST(GroupappFlow, KeyTypedBeforeThePromptEndsTheIntroAndStaysOutOfTheMenu) {
  auto intro = [](const std::vector<std::pair<int64_t, std::string>>& keys, std::string& left) {
    pc::TempDir d;
    d.write("q-app.q", Config());
    pc::TestMachine t;
    GroupApp a(t.m);
    a.ReadConfiguration();
    for (auto& [us, k] : keys) us < 0 ? t.presenter.script(k) : t.presenter.script_at(us, k);
    a.PlayIntro();
    left = a.con.ReadKey();
    return t.clock.monotonic_us();
  };
  std::string left;
  // Typed when asked: the prompt's first poll takes it.
  int64_t asked = intro({{-1, "a"}}, left);
  EXPECT_EQ(left, "");
  // Typed during the fades (the intro's first fade starts after about 7 s): the same end.
  int64_t early = intro({{7500000, "a"}}, left);
  EXPECT_EQ(early, asked);
  EXPECT_EQ(left, "");
  // A second key typed ahead waits for the menu.
  intro({{7500000, "a"}, {7600000, "b"}}, left);
  EXPECT_EQ(left, "b");
  // A key that comes while the prompt pulses ends it later.
  int64_t late = intro({{60000000, "a"}}, left);
  EXPECT_GT(late, 60000000);
}

TEST(GroupappConfiguration, LineEndsAndMissingLines) {
  pc::TempDir d;
  pc::TestMachine t;
  GroupApp a(t.m);
  // CR alone and CR LF mixed, no CR after line 40, extra lines after it.
  std::string mixed;
  for (int k = 1; k <= 40; ++k) mixed += ConfigLine(k) + (k == 40 ? "" : (k % 2 ? "\r" : "\r\n"));
  d.write("q-app.q", mixed + "\r" + Block(1, 1, 'x') + "\r\n");
  a.ReadConfiguration();
  EXPECT_EQ(a.frameTable[13], ConfigLine(13));
  EXPECT_EQ(a.frameTable[25], ConfigLine(1));
  EXPECT_EQ(a.frameTable[14], ConfigLine(12));
  EXPECT_TRUE(a.frameTable[26].empty());
  EXPECT_EQ(a.closingCorner, ConfigLine(14));
  EXPECT_EQ(a.introUpper[4], ConfigLine(21));
  EXPECT_EQ(a.introLower[1], ConfigLine(16));
  EXPECT_EQ(a.upFrames[1], ConfigLine(24));
  EXPECT_EQ(a.downFrames[4], ConfigLine(31));
  EXPECT_EQ(a.enterFrames[1], ConfigLine(32));
  EXPECT_EQ(a.background, ConfigLine(36));
  EXPECT_EQ(a.requestPicture, ConfigLine(40));

  d.write("q-app.q", Config(39));
  EXPECT_THROW(a.ReadConfiguration(), pc::RuntimeError);
}

TEST(GroupappConfiguration, PictureWhoseLengthDoesNotMatchIsARuntimeError) {
  pc::TestMachine t;
  GroupApp a(t.m);
  for (const std::string& bad :
       {std::string(), std::string("\x00", 1), Block(2, 2, 'x').substr(0, 9), Block(2, 2, 'x') + "zz"})
    EXPECT_THROW(a.DrawPicture(bad, 1, 1), pc::RuntimeError) << bad.size();
  a.DrawPicture(Block(2, 2, 'x'), 1, 1);
  EXPECT_EQ(t.ch(2, 2), 'x');
}

// A whole run from the device menu on.
int RunApp(pc::TestMachine& t, int* musicStatus = nullptr) {
  GroupApp a(t.m);
  int status = pc::run_flow(t.m, [&](pc::Machine&) { a.Run(); });
  if (musicStatus) *musicStatus = a.musicStatus;
  return status;
}

// Every cell a full block in black (a full block shows its foreground alone).
bool ScreenIsBlack(const pc::TestMachine& t) {
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c)
      if (t.ch(r, c) != 0xDB || (t.attr(r, c) & 0x0F) != 0) return false;
  return true;
}

TEST(GroupappRun, RunTimeErrorsEndInTheFlashWithABlackScreen) {
  struct Case {
    const char* name;
    std::string config;  // empty: no file
    std::vector<std::string> keys;
  } cases[] = {
      {"no configuration file", "", {"5"}},
      {"39 lines, with music", Config(39), {"1"}},
      {"a bad picture", Config(35) + Block(25, 80, '.').substr(0, 100) + "\r\n" + Config(4), {"1"}},
  };
  for (const auto& c : cases) {
    pc::TempDir d;
    if (!c.config.empty()) d.write("q-app.q", c.config);
    d.write("q-app.snd", testkit::ToneModule(3));
    pc::TestMachine t;
    for (const auto& k : c.keys) t.keys({k});
    int music = -1;
    EXPECT_EQ(RunApp(t, &music), 1) << c.name;
    EXPECT_TRUE(ScreenIsBlack(t)) << c.name;
    if (c.keys[0] == "1") {
      EXPECT_EQ(music, 0) << c.name << ": the music had started";
    }
    EXPECT_FALSE(t.m.music->playing()) << c.name;
  }
}

TEST(GroupappRun, MusicPlaysOnUntilTheCreditsLowerChannelFourAndStopIt) {
  const std::string kTrapKey = pc::key::ext(67);  // F9: looks at the music from inside the menu
  pc::TempDir d;
  d.write("q-app.q", Config());
  d.write("q-app.snd", testkit::ToneModule(3));
  pc::TestMachine t;
  std::vector<bool> playingInMenu;
  t.m.keyboard.set_trap(kTrapKey, [&] { playingInMenu.push_back(t.m.music->playing()); });
  t.m.keyboard.trap_on(kTrapKey);
  t.keys({"1", "k", kTrapKey, pc::key::kEsc});
  EXPECT_EQ(RunApp(t), 0);
  EXPECT_EQ(playingInMenu, std::vector<bool>{true});
  EXPECT_EQ(t.m.music->level(1), 100);
  EXPECT_EQ(t.m.music->level(2), 0);
  EXPECT_EQ(t.m.music->level(3), 16);
  EXPECT_EQ(t.m.music->level(4), 50);
  EXPECT_FALSE(t.m.music->playing());
}

TEST(GroupappRun, AFailedApplicationFileEndsTheProgram) {
  pc::TempDir d;
  d.write("q-app.q", Config());
  std::filesystem::create_directory(d.path() / "q-app1.txt");  // cannot be replaced by a file
  pc::TestMachine t;
  t.keys({"5", "x", pc::key::kEnter});
  for (int i = 0; i < 19; ++i) t.keys({"y", pc::key::kEnter});
  EXPECT_EQ(RunApp(t), 1);
  EXPECT_TRUE(ScreenIsBlack(t));
  EXPECT_TRUE(std::filesystem::is_directory(d.path() / "q-app1.txt"));
}

// --- Forms: keys to file lines ---

const std::string kNotes = std::string(42, '-') + "[Notes to [Q] Staff]" + std::string(15, '-');

struct FormCase {
  const char* name;
  std::vector<std::string> answers;
  std::vector<std::string> lines;
};

TEST_F(Groupapp, ArtistFormLines) {
  const FormCase cases[] = {
      {"yes",
       {"Zed", "Zed Q", "555-0101", "Oslo", "486DX", "5", "Board A", "Board B", "r1", "r2", "r3", "g1", "g2",
        "Y", "3", "The ]Hub[", "n1", "", "n3"},
       {"Handle    :[Zed]", "Real Name :[Zed Q]", "Phone #   :[555-0101]", "City/State    :[Oslo]",
        "Computer Type :[486DX]", "Years Drawing :[5]", "Boards :[Board A,Board B]", "Reference #1 :[r1]",
        "Reference #2 :[r2]", "Reference #3 :[r3]", "Group Membership #1 :[g1]", "Group Membership #2 :[g2]",
        "SysOp of :[The ]Hub[]", "Sites :[3]", kNotes, "[n1]", "[]", "[n3]"}},
      {"no, after rejected answers; empty boards",
       {"h", "", "", "", "", "", "", "", "", "", "", "", "", "x", "", "?", "n", "a", "b", "c"},
       {"Handle    :[h]", "Real Name :[]", "Phone #   :[]", "City/State    :[]", "Computer Type :[]",
        "Years Drawing :[]", "Boards :[,]", "Reference #1 :[]", "Reference #2 :[]", "Reference #3 :[]",
        "Group Membership #1 :[]", "Group Membership #2 :[]", "", "", kNotes, "[a]", "[b]", "[c]"}},
  };
  for (const auto& c : cases) {
    Answer(c.answers);
    app.ArtistForm();
    EXPECT_EQ(Lines(dir.read("q-app1.txt")), c.lines) << c.name;
    EXPECT_TRUE(tm.presenter.script_done()) << c.name;
    EXPECT_EQ(tm.ch(1, 1), '.') << "background drawn after the form";
  }
}

TEST_F(Groupapp, CoderFormLines) {
  std::vector<std::string> head = {"h", "rn", "ph", "ta", "cs", "modem", "pc", "4", "coder"};
  std::vector<std::string> tail = {"r1", "r2", "r3", "b1", "b2", "b3", "a1", "a2", "a3", "note 1", "note 2"};
  std::vector<std::string> headLines = {
      "Handle    :[h]",         "Real Name :[rn]",       "Phone #   :[ph]",
      "Time Avail    :[ta]",    "City/State    :[cs]",   "Modem Type/Speed :[modem]",
      "Computer Type    :[pc]", "Years BBS'ing    :[4]", "Type [Coder/Mod/Etc :[coder]"};
  std::vector<std::string> tailLines = {"Reference #1 :[r1]",
                                        "Reference #2 :[r2]",
                                        "Reference #3 :[r3]",
                                        "Board #1 :[b1]",
                                        "Board #2 :[b2]",
                                        "Board #3 :[b3]",
                                        "Affilitaion #1 :[a1]",
                                        "Affiliation #2 :[a2]",
                                        "Affiliation #3 :[a3]",
                                        kNotes,
                                        "[note 1]",
                                        "[note 2]"};
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b,
                 const std::vector<std::string>& c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
  };
  // A distro form first: its lines must not leak into the coder file.
  std::vector<std::string> distro(37, "d");
  Answer(distro);
  app.DistroForm();

  Answer(join(head, {"N"}, tail));
  app.CoderForm();
  EXPECT_EQ(Lines(dir.read("q-app2.txt")), join(headLines, {"", "", "", "", "", ""}, tailLines));

  Answer(join(head, {"?", "y", "s", "so", "bn", "nets"}, tail));
  app.CoderForm();
  EXPECT_EQ(Lines(dir.read("q-app2.txt")),
            join(headLines,
                 {"BBS information--------------------->", "Sites :[s]", "SysOp of :[so]",
                  "Board Number :[bn]", "Nets         :[nets]", std::string(32, '-')},
                 tailLines));
}

TEST_F(Groupapp, DistroFormLinesAndTheMaskedPassword) {
  std::vector<std::string> answers = {"hnd", "first", "33", "city", "7", "2", "NY", "pres", "past"};
  for (int i = 1; i <= 16; ++i) answers.push_back("note" + std::to_string(i));
  answers.insert(answers.end(),
                 {"board", "s3cret", "n1", "n2", "n3", "n4", "386", "soft", "8", "120MB", "24h", "nets"});
  Answer(answers);
  app.DistroForm();
  std::vector<std::string> lines = Lines(dir.read("q-app3.txt"));
  ASSERT_EQ(lines.size(), 39u);
  std::vector<std::string> expected = {"Handle   :[hnd]",
                                       "First Name :[first]",
                                       "Age        :[33]",
                                       "City       :[city]",
                                       "Years BBS'ing    :[7]",
                                       "Years BBS up     :[2]",
                                       "State            :[NY]",
                                       "Affiliations (present)  :[pres]",
                                       "Affiliations (past)     :[past]",
                                       ">---[Notes About BBS]--------------------------<"};
  for (int i = 1; i <= 16; ++i) expected.push_back("note" + std::to_string(i));
  expected.insert(expected.end(),
                  {">---[BBS Information]--------------------------<", "Board Name     :[board]",
                   "New User Password   :[s3cret]", "Board Number Node 1 :[n1]", "Board Number Node 2 :[n2]",
                   "Board Number Node 3 :[n3]", "Board Number Node 4 :[n4]", "Computer Type :[386]",
                   "BBS SoftWare  :[soft]", "Megs of Ram :[8]", "Hd Space :[120MB]", "Hours Open :[24h]",
                   "Nets       :[nets]"});
  EXPECT_EQ(lines, expected);

  // The same form stopped while the next field waits: the password shows as stars.
  tm.presenter.idle_limit_us = 2000000;
  answers.resize(27);
  Answer(answers);
  EXPECT_THROW(app.DistroForm(), pc::ScriptExhausted);
  EXPECT_EQ(tm.row(18).substr(61, 7), "******:");
  EXPECT_EQ(tm.attr(18, 62), 0x01);
  EXPECT_EQ(app.con.formMasked, 0);
  EXPECT_EQ(tm.row(18).substr(20, 5), "board");
}

TEST_F(Groupapp, RequestFormLinesAndItsLongLine) {
  const std::string addressee(59, 'A');
  std::vector<std::string> answers = {"ANSI", addressee};
  for (int i = 1; i <= 11; ++i) answers.push_back("t" + std::to_string(i));
  Answer(answers);
  app.RequestForm();
  std::vector<std::string> expected = {"Request type [ANSI]", "Request Adressed to [" + addressee + "]",
                                       "Request Discription :"};
  for (int i = 1; i <= 7; ++i) expected.push_back("t" + std::to_string(i));
  expected.push_back("Additional Information :");
  for (int i = 8; i <= 10; ++i) expected.push_back("t" + std::to_string(i));
  expected.push_back("How to reach me :");
  expected.push_back("t11");
  EXPECT_EQ(Lines(dir.read("q-app4.txt")), expected);
  EXPECT_EQ(expected[1].size(), 81u);

  // A second request replaces the first.
  answers[0] = "MOD";
  Answer(answers);
  app.RequestForm();
  expected[0] = "Request type [MOD]";
  EXPECT_EQ(Lines(dir.read("q-app4.txt")), expected);
}

}  // namespace
