/*
 * Checks the device menu and the music start by feeding scripted keys to a test machine and then
 * reading its screen, cursor and music kit. Songs are first written into a temporary directory and
 * then opened by bare file name. The last test looks at the real process instead: it runs in a
 * fresh copy of the test binary and watches mapped libraries and threads, so its steps must keep
 * their order.
 */
#include "app/device_menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "testkit/harness.h"
#include "platform/keyboard/key_decoder.h"
#include "testkit/test_tones.h"

namespace music {
namespace {

using testkit::BigModule;
using testkit::ToneModule;
namespace status = pc::sound::status;

// A test machine with a console on top of it. The console is built from t.m, so t has to stay
// declared first.
struct Menu {
  pc::TestMachine t;
  screenlib::Console con{t.m};
};

TEST(ChooseDevice, DigitsChooseTheDevices) {
  struct Case {
    std::string key;
    int device;
  } cases[] = {{"1", 7}, {"2", 0}, {"3", 1}, {"4", 11}, {"5", 255}};
  for (const auto& c : cases) {
    // A new machine for each case, so neither a leftover key nor an initialised kit carries over
    // from the one before.
    Menu menu;
    menu.t.keys({c.key});
    EXPECT_EQ(ChooseDevice(menu.con), c.device) << c.key;
    EXPECT_TRUE(menu.t.m.music->initialised());
  }
}

TEST(ChooseDevice, OtherKeysAreIgnored) {
  Menu menu;
  using namespace pc::key;
  // Everything before "4" must be passed over, including the digits just outside 1-5. The "1"
  // after it would also be a valid choice, which shows that the menu stops at the first one.
  menu.t.keys({"a", "Z", "0", "6", "7", "8", "9", kEnter, kEsc, kUp, kDown, kLeft, kRight, kF1, " ", "-",
               ext(79) /* keypad 1 without Num Lock */, "4", "1"});
  EXPECT_EQ(ChooseDevice(menu.con), kDeviceDisney);
  EXPECT_EQ(menu.con.ReadKey(), "1");  // the menu took nothing past its choice
}

TEST(ChooseDevice, KeypadDigitsChooseLikeTheDigitRow) {
  // A keypad in application mode sends ESC O p..y; with Num Lock plain digits come anyway.
  pc::KeyDecoder decoder;
  std::vector<std::string> keys;
  // The four sequences stand for 8, 0, 9 and 2. The menu refuses the first three, so the 2 decides
  // and gives the PC speaker.
  decoder.feed("\x1bOx\x1bOp\x1bOy\x1bOr", 0, keys);
  ASSERT_EQ(keys.size(), 4u);
  Menu menu;
  for (const auto& k : keys) menu.t.presenter.script(k);
  EXPECT_EQ(ChooseDevice(menu.con), kDevicePcSpeaker);
}

TEST(ChooseDevice, WindowAndLines) {
  Menu menu;
  menu.t.keys({"5"});
  ChooseDevice(menu.con);
  const char* lines[] = {"1 - Sound Blaster  (220h)", "2 - PC speaker", "3 - DAC on         (LPT1)",
                         "4 - Disney Snd On  (LPT1)", "5 - No Sound"};
  for (int i = 0; i < 5; ++i) {
    // Screen columns count from 1 and string positions from 0, so the text written at column 28
    // starts at position 27.
    EXPECT_EQ(menu.t.row(7 + i).substr(27, std::string(lines[i]).size()), lines[i]);
    // Background 1 in the high half and foreground 9 in the low half: 1 * 16 + 9 = 0x19.
    EXPECT_EQ(menu.t.attr(7 + i, 28), 0x19);
  }
  // The title stands on row 6, one above the first menu line on row 7.
  EXPECT_NE(menu.t.row(6).find("CHOOSE YOUR OUTPUT DEVICE"), std::string::npos);
  // The last line ended with a line end: the cursor waits under the window.
  EXPECT_EQ(menu.con.cursorRow(), 12);
  EXPECT_EQ(menu.con.cursorCol(), 1);
}

TEST(StartMusic, EachProgramsValues) {
  struct Case {
    const char* program;
    MusicSettings settings;
    // Listed from channel 1 up, the reverse of MusicLevels, which starts with channel 4. The 10000
    // given for channel 3 is expected back as 16, its low byte (10000 - 39 * 256).
    int levels[4];  // channels 1-4
    bool loops;
  } cases[] = {
      {"groupapp", kGroupappMusic, {100, 0, 16, 255}, false},
      {"viewshell", kViewshellMusic, {4, 0, 16, 255}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    pc::TempDir dir;
    dir.write("Q-APP.SND", ToneModule(3));  // found whatever its case
    Menu menu;
    EXPECT_EQ(StartMusic(menu.con, kDeviceSoundBlaster, "q-app.snd", c.settings), status::kPlaying);
    pc::sound::MusicKit& kit = *menu.t.m.music;
    EXPECT_EQ(kit.memory(), static_cast<uint32_t>(c.settings.budget));
    EXPECT_EQ(kit.rate(), 10000);
    for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(kit.level(ch), c.levels[ch - 1]) << ch;
    // Renders far enough for the two modes to differ: with groupapp's mode the song has ended by
    // now, with viewshell's it has not.
    kit.render(3 * 12800);
    EXPECT_EQ(kit.song_ended(), !c.loops);
  }
}

TEST(StartMusic, CreditsChangeOnlyChannelFour) {
  pc::TempDir dir;
  dir.write("q-app.snd", ToneModule(3));
  Menu menu;
  ASSERT_EQ(StartMusic(menu.con, kDeviceSoundBlaster, "q-app.snd", kGroupappMusic), status::kPlaying);
  // The credits levels differ from the starting ones in the first value alone, so channel 4 goes
  // from 255 to 50 and the other three must read as before.
  SetMusicLevels(menu.t.m, kGroupappCreditsLevels);
  pc::sound::MusicKit& kit = *menu.t.m.music;
  EXPECT_EQ(kit.level(1), 100);
  EXPECT_EQ(kit.level(2), 0);
  EXPECT_EQ(kit.level(3), 16);
  EXPECT_EQ(kit.level(4), 50);
  MusicStop(menu.t.m);
  // The second stop finds nothing playing and must do no harm.
  MusicStop(menu.t.m);
  EXPECT_FALSE(kit.playing());
}

TEST(StartMusic, ModuleTooBigForGroupappEndsWithTheMessage) {
  pc::TempDir dir;
  // A size between the two budgets: too much for groupapp's 53000, within viewshell's 300000.
  dir.write("q-app.snd", BigModule(60000));
  Menu menu;
  menu.t.keys({"1"});
  // run_flow turns the ProgramEnd thrown by StartMusic into its exit status. Should StartMusic
  // return instead, the lambda goes on and records the failure.
  int end = pc::run_flow(menu.t.m, [&](pc::Machine&) {
    int device = ChooseDevice(menu.con);
    StartMusic(menu.con, device, "q-app.snd", kGroupappMusic);
    ADD_FAILURE() << "the program went on";
  });
  EXPECT_EQ(end, 1);  // a failure, as every other
  // The menu left the cursor at the start of row 12, and the message is 50 characters long. It
  // keeps the menu's colours because StartMusic sets none.
  EXPECT_EQ(menu.t.row(12).substr(0, 50), "Not enough memory to load SOUND, select (No sound)");
  EXPECT_EQ(menu.t.attr(12, 1), 0x19);
  EXPECT_EQ(menu.t.row(7).substr(27, 25), "1 - Sound Blaster  (220h)");  // the window stays
  EXPECT_FALSE(menu.t.m.music->playing());

  // viewshell's budget takes it.
  Menu view;
  EXPECT_EQ(StartMusic(view.con, kDeviceSoundBlaster, "q-app.snd", kViewshellMusic), status::kPlaying);
}

TEST(StartMusic, WithoutMusicTheProgramGoesOnSilently) {
  pc::TempDir dir;
  dir.write("q-app.snd", ToneModule());
  dir.write("junk.mod", std::string(3000, '\x11'));
  struct Case {
    int device;
    // Three ways to get no music: no device chosen, no such file, and a file that is not a module.
    const char* file;
  } cases[] = {{kDeviceNoSound, "q-app.snd"}, {kDeviceSoundBlaster, "missing.snd"}, {kDeviceDac, "junk.mod"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Menu menu;
    // Taken before the call, so that the comparison below shows any text StartMusic might print on
    // the cursor's row.
    std::string before = menu.t.row(1);
    int st = StartMusic(menu.con, c.device, c.file, kGroupappMusic);
    EXPECT_NE(st, status::kPlaying);
    EXPECT_NE(st, status::kNoMemory);
    EXPECT_FALSE(menu.t.m.music->playing());
    EXPECT_EQ(menu.con.cursorRow(), 1);  // no message
    EXPECT_EQ(menu.t.row(1), before);
  }
  // No Sound: the levels are not touched.
  Menu menu;
  StartMusic(menu.con, kDeviceNoSound, "q-app.snd", kGroupappMusic);
  // groupapp's settings would set channel 2 to 0, so 255 shows that StartMusic returned before the
  // level step.
  EXPECT_EQ(menu.t.m.music->level(2), 255);
}

// Whether this process has an audio library mapped.
bool AudioLibraryMapped() {
  // Linux lists the files mapped into the process here, one mapping to a line, so a loaded library
  // shows up by its file name.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    for (const char* lib : {"libSDL2", "libasound", "libpulse"})
      if (line.find(lib) != std::string::npos) return true;
  }
  return false;
}

// Counts the entries of the task directory, where Linux keeps one for each thread of the process.
size_t Threads() {
  auto it = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(it), end(it)));
}

TEST(StartMusicDeathTest, NoSoundLoadsNoAudioLibrary) {
  // The statement runs in a fresh run of this test binary, where no other test has
  // loaded the audio libraries yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The No Sound check has to come first, because the later steps load SDL on purpose. The exit
  // code tells which step failed: 1 for a wrong device or an early audio library, 2 for a library
  // that never loaded or a changed thread count, 3 for music that did not play. The empty pattern
  // accepts whatever is printed to stderr.
  EXPECT_EXIT(
      {
        pc::TempDir dir;
        dir.write("q-app.snd", ToneModule());
        Menu menu;
        menu.t.m.music = std::make_shared<pc::sound::MusicKit>(pc::sound::Output::Device);
        size_t threads = Threads();
        menu.t.keys({"5"});
        int device = ChooseDevice(menu.con);
        StartMusic(menu.con, device, "q-app.snd", kGroupappMusic);
        if (device != kDeviceNoSound || AudioLibraryMapped()) {
          fprintf(stderr, "audio library mapped with No Sound\n");
          _exit(1);
        }
        // Once music has been tried on the audio device, SDL is loaded; its audio thread
        // (ALSA's device watch) ends with the music.
        pc::sound::MusicKit& kit = *menu.t.m.music;
        kit.MusicSetLevels(0, 0, 0, 0);
        setenv("SDL_AUDIODRIVER", "alsa", 1);
        int16_t st = -1;
        kit.MusicPlay(st, kDeviceSoundBlaster, 10000, 0, 4, "q-app.snd");
        kit.MusicStop();
        if (!AudioLibraryMapped() || Threads() != threads) {
          fprintf(stderr, "status %d: %zu threads after the music, %zu before\n", st, Threads(), threads);
          _exit(2);
        }
        // And it plays: SDL's file-backed driver stands in for a sound card.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir.path() / "out.raw").c_str(), 1);
        if (StartMusic(menu.con, kDeviceSoundBlaster, "q-app.snd", kGroupappMusic) != status::kPlaying) {
          fprintf(stderr, "music did not play through SDL\n");
          _exit(3);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace music
