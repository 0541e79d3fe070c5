// viewshell as a visitor meets it, in tmux at 80 x 25: every kind of file, the help, the music
// stop, a new title, the mask and the way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/process/endings.h"
#include "testkit/test_tones.h"
#include "tests/e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
const std::string kPack = QPACK_PACK_DIR;

std::string Module() { return testkit::ToneModule(0, true, 4000, "e2e tune"); }

// A full-screen block line: rows - 1, columns - 1, then the cells.
std::string GraPicture(const std::string& words) {
  std::string b = {24, 79};
  for (int i = 0; i < 25 * 80; ++i) {
    int col = i % 80;
    bool text = i / 80 == 12 && col >= 30 && col < 30 + static_cast<int>(words.size());
    b += text ? words[col - 30] : '\xB1';
    b += text ? '\x1E' : '\x02';
  }
  return b + "\r\n";
}

class ViewshellVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("viewshell-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"viewshell", "q-view.q", "q-scroll.q", "q-vga.q"})
      fs::copy_file(fs::path(kPack) / f, dir / f);
    write("city.ans", "\x1b[2J\x1b[1;33mLIGHTS OF THE CITY\x1b[0m\r\n\x1b[36mdrawn for the test\r\n");
    write("info.nfo", "INFO FOR VISITORS\r\nsecond line of the info file\r\n");
    write("bye.gra", GraPicture("GRA PICTURE HERE"));
    write("tune.mod", Module());
    std::string cmd = std::string(PACKTOOL) + " pcx --generate dusk -o " + (dir / "dusk.pcx").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A pane running in the test's pack directory.
  e2e::TmuxOptions in_dir() const {
    e2e::TmuxOptions o;
    o.dir = dir.string();
    return o;
  }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream f(dir / name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Polls until the condition holds (files change while the program runs).
  static bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 20s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return pred();
  }
  // The length of the recording its WAV header tells.
  uint32_t recorded_bytes_in_header() const {
    std::string wav = read("music.wav");
    if (wav.size() < 44) return 0;
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<uint8_t>(wav[40 + static_cast<size_t>(i)]);
    return n;
  }

  // The 16-bit samples of the recording that are not silence.
  size_t loud_samples() const {
    std::string wav = read("music.wav");
    size_t loud = 0;
    for (size_t i = 44; i + 1 < wav.size(); i += 2) {
      int16_t v = static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | static_cast<uint8_t>(wav[i + 1]) << 8);
      if (v > 64 || v < -64) ++loud;
    }
    return loud;
  }

  fs::path dir;
};

TEST_F(ViewshellVisit, LooksAtEveryKindOfFileAndLeaves) {
  e2e::TmuxOptions o = in_dir();
  o.env["QPACK_AUDIO_WAV"] = (dir / "music.wav").string();
  e2e::TmuxSession s({"./viewshell"}, o);
  auto row = [&](int r) {
    return s.lines().size() >= static_cast<size_t>(r) ? s.lines()[r - 1] : std::string();
  };
  // The browse screen with no box or prompt over it.
  auto list_shown = [&] {
    return s.wait_until([&](const std::string& p) {
      return p.find("QUIT ANSI VIEWER!") != std::string::npos && p.find("PRESS A KEY") == std::string::npos &&
             p.find("now playing") == std::string::npos && p.find("mask :") != std::string::npos;
    });
  };

  ASSERT_TRUE(s.wait_for("CHOOSE YOUR OUTPUT DEVICE")) << s.capture();
  s.send_keys({"1"});
  ASSERT_TRUE(s.wait_for("t h e   i n f o r m a t i o n")) << s.capture();
  ASSERT_TRUE(s.wait_for("PRESS A KEY TO CONTINUE")) << s.capture();
  s.send_keys({"Space"});

  // The list: the quit entry, then the files kind by kind.
  ASSERT_TRUE(list_shown()) << s.capture();
  for (const char* f : {"TUNE.MOD", "CITY.ANS", "INFO.NFO", "BYE.GRA", "DUSK.PCX"})
    EXPECT_TRUE(s.wait_for(f)) << f;
  std::regex files("files +5 ");
  EXPECT_TRUE(s.wait_until([&](const std::string& p) { return std::regex_search(p, files); })) << s.capture();
  std::string list_file = read("q-diz.q");
  EXPECT_NE(list_file.find("[TUNE.MOD     ] 0 [     -New File-     ]\r\n"), std::string::npos);

  auto at = [&](int n) {
    std::regex r("file # +" + std::to_string(n) + " ");
    return s.wait_until([&](const std::string& p) { return std::regex_search(p, r); });
  };
  s.send_keys({"Down"});
  ASSERT_TRUE(at(1)) << s.capture();
  s.send_keys({"NPage"});
  ASSERT_TRUE(at(5)) << s.capture();  // PgDn on the last page: the last entry
  s.send_keys({"PPage"});
  ASSERT_TRUE(at(0)) << s.capture();

  // ANS: typed through the console's ANSI driver, the prompt on row 25.
  s.send_keys({"Down"});
  ASSERT_TRUE(at(1));
  s.send_keys({"Down"});
  ASSERT_TRUE(at(2));
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("LIGHTS OF THE CITY")) << s.capture();
  ASSERT_TRUE(s.wait_until(
      [&](const std::string&) { return row(25).find("PRESS A KEY TO CONTINUE") != std::string::npos; }));
  s.send_keys({"Space"});

  // NFO: the notice, then the scrolling viewer; Esc comes back and the viewer has its name again.
  ASSERT_TRUE(list_shown());
  s.send_keys({"Down"});
  ASSERT_TRUE(at(3));
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("scrolling viewer")) << s.capture();
  s.send_keys({"Space"});
  ASSERT_TRUE(s.wait_for("second line of the info file")) << s.capture();
  s.send_keys({"Escape"});
  ASSERT_TRUE(list_shown()) << s.capture();
  EXPECT_TRUE(eventually([&] { return fs::exists(dir / "q-scroll.q"); }));
  EXPECT_FALSE(fs::exists(dir / "#001.exe"));

  // MOD: plays (the recording fills with sound) and its box shows name, title, date and size.
  s.send_keys({"Up"});
  ASSERT_TRUE(at(2));
  s.send_keys({"Up"});
  ASSERT_TRUE(at(1));
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("now playing")) << s.capture();
  std::string size = std::to_string(fs::file_size(dir / "tune.mod"));
  std::regex box("file +TUNE\\.MOD +date +\\d\\d-\\d\\d-\\d{4}");
  EXPECT_TRUE(s.wait_until([&](const std::string& p) { return std::regex_search(p, box); })) << s.capture();
  EXPECT_TRUE(s.wait_for("size      " + size + " ")) << s.capture();
  EXPECT_TRUE(s.wait_for("title        TUNE.MOD")) << s.capture();
  EXPECT_TRUE(eventually([&] { return loud_samples() > 1000; })) << "no sound recorded";
  s.send_keys({"Space"});
  ASSERT_TRUE(list_shown());

  // F2 stops the music: the recorder closes its file. Only then does the header tell the
  // length of what was recorded (while recording it says nothing was).
  EXPECT_EQ(recorded_bytes_in_header(), 0u) << "the music stopped before F2";
  s.send_keys({"F2"});
  EXPECT_TRUE(eventually([&] {
    uint32_t told = recorded_bytes_in_header();
    return told > 0 && told + 44 == fs::file_size(dir / "music.wav");
  })) << "the recording did not stop";

  // GRA: slides up.
  s.send_keys({"Down"});
  ASSERT_TRUE(at(2));
  s.send_keys({"Down"});
  ASSERT_TRUE(at(3));
  s.send_keys({"Down"});
  ASSERT_TRUE(at(4));
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_until([&](const std::string&) {
    return row(1).find("\u2592\u2592\u2592") != std::string::npos &&
           row(13).find("GRA PICTURE HERE") != std::string::npos;
  })) << s.capture();
  s.send_keys({"Space"});
  ASSERT_TRUE(list_shown());

  // PCX: the picture viewer draws it in place of the list, a key brings the list back.
  s.send_keys({"Down"});
  ASSERT_TRUE(at(5));
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_until([&](const std::string& p) {
    return p.find("QUIT ANSI VIEWER") == std::string::npos;
  })) << s.capture();
  // Keys in the viewer's first 500 ms are dropped, so press until it gives way; F3 does
  // nothing in the list should one arrive there.
  bool back = false;
  for (int i = 0; i < 40 && !back; ++i) {
    s.send_keys({"F3"});
    back = s.wait_until(
        [&](const std::string& p) { return p.find("QUIT ANSI VIEWER!") != std::string::npos; }, 500ms);
  }
  ASSERT_TRUE(back && list_shown()) << s.capture();
  EXPECT_TRUE(eventually([&] { return fs::exists(dir / "q-vga.q") && !fs::exists(dir / "#000.exe"); }));

  // F1: the help; a key brings the list back.
  s.send_keys({"F1"});
  ASSERT_TRUE(s.wait_for("the keys of the file list")) << s.capture();
  s.send_keys({"Space"});
  ASSERT_TRUE(list_shown()) << s.capture();
  ASSERT_TRUE(s.wait_until(
      [&](const std::string& p) { return p.find("the keys of the file list") == std::string::npos; }));

  // Space: a new title, kept in the list file.
  s.send_keys({"Space"});
  ASSERT_TRUE(s.wait_for("give the file a title")) << s.capture();
  s.send_text("Dusk over the bay");
  ASSERT_TRUE(s.wait_for("Dusk over the bay")) << s.capture();
  s.send_keys({"Enter"});
  EXPECT_TRUE(eventually([&] { return read("q-diz.q").find("Dusk over the bay\xF9") != std::string::npos; }));
  ASSERT_TRUE(list_shown());
  list_file = read("q-diz.q");

  // X with ANS: only the ANSI file, the list file untouched.
  s.send_keys({"x"});
  ASSERT_TRUE(s.wait_for("show only the files of one extension")) << s.capture();
  s.send_text("ans");
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("*.ANS")) << s.capture();
  ASSERT_TRUE(s.wait_until([&](const std::string& p) { return p.find("TUNE.MOD") == std::string::npos; }));
  EXPECT_NE(s.capture().find("CITY.ANS"), std::string::npos);
  EXPECT_EQ(read("q-diz.q"), list_file);

  // Esc: the goodbye, a key, the closing animation, exit status 0 and the terminal back.
  s.send_keys({"Escape"});
  ASSERT_TRUE(s.wait_for("thanks for looking")) << s.capture();
  s.send_keys({"Space"});
  EXPECT_EQ(s.wait_exit(30s), 0) << s.capture();
  EXPECT_EQ(s.tmux({"display-message", "-p", "-t", "0", "#{alternate_on}"}), "0\n");
}

// From the device menu (no sound) to the list.
void ToList(e2e::TmuxSession& s) {
  ASSERT_TRUE(s.wait_for("CHOOSE YOUR OUTPUT DEVICE")) << s.capture();
  s.send_keys({"5"});
  ASSERT_TRUE(s.wait_for("PRESS A KEY TO CONTINUE")) << s.capture();
  s.send_keys({"Space"});
  ASSERT_TRUE(s.wait_for("INFO.NFO")) << s.capture();
}

// Enter on INFO.NFO (entry 3) and the notice's key: the scrolling viewer takes over.
void OpenInfo(e2e::TmuxSession& s) {
  for (int n = 1; n <= 3; ++n) {
    s.send_keys({"Down"});
    std::regex r("file # +" + std::to_string(n) + " ");
    ASSERT_TRUE(s.wait_until([&](const std::string& p) { return std::regex_search(p, r); })) << s.capture();
  }
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("scrolling viewer")) << s.capture();
  s.send_keys({"Space"});
}

// Every signal that ends the shell while the viewer runs: the viewer gets it and is waited
// for, the viewer's name is put back, and the terminal is the user's again.
TEST_F(ViewshellVisit, EndingTheShellWhileTheViewerRunsEndsBothAndPutsTheViewerBack) {
  for (int i = 0; i < pc::process::kEndingSignalCount; ++i) {
    int sig = pc::process::kEndingSignals[i];
    e2e::TmuxSession s({"./viewshell"}, in_dir());
    ToList(s);
    OpenInfo(s);
    ASSERT_TRUE(s.wait_for("second line of the info file")) << s.capture();
    EXPECT_TRUE(fs::exists(dir / "#001.exe"));
    EXPECT_FALSE(fs::exists(dir / "q-scroll.q"));
    int shell = s.program_pid();
    std::vector<int> viewer = e2e::child_pids(shell);
    ASSERT_EQ(viewer.size(), 1u);

    ASSERT_TRUE(s.signal(sig));
    EXPECT_EQ(s.wait_exit(), 128 + sig) << strsignal(sig);
    EXPECT_TRUE(fs::exists(dir / "q-scroll.q")) << strsignal(sig);
    EXPECT_FALSE(fs::exists(dir / "#001.exe")) << strsignal(sig);
    EXPECT_NE(::kill(viewer[0], 0), 0) << "the viewer still runs after " << strsignal(sig);
    EXPECT_TRUE(s.terminal_sane()) << strsignal(sig) << "\n" << s.tty_modes();
  }
}

TEST_F(ViewshellVisit, AFileGoneSinceTheListIsSaidSoOnTheScreen) {
  e2e::TmuxSession s({"./viewshell"}, in_dir());
  ToList(s);
  // The list was built at the start: the file is listed, though gone.
  fs::remove(dir / "info.nfo");
  OpenInfo(s);
  ASSERT_TRUE(s.wait_until([](const std::string& p) {
    return p.find("glint: no file matches \"INFO.NFO\"") != std::string::npos &&
           p.find("PRESS A KEY") != std::string::npos;
  })) << s.capture();
  s.send_keys({"Space"});
  ASSERT_TRUE(s.wait_until([](const std::string& p) {
    return p.find("QUIT ANSI VIEWER!") != std::string::npos && p.find("no file matches") == std::string::npos;
  })) << s.capture();
  EXPECT_TRUE(fs::exists(dir / "q-scroll.q"));
}

// The picture viewer on its own: a signal that ends it leaves the terminal sane.
TEST_F(ViewshellVisit, ThePictureViewerGivesTheTerminalBackOnASignal) {
  for (int sig : {SIGTERM, SIGSEGV, SIGABRT, SIGUSR1}) {
    e2e::TmuxSession s({"./q-vga.q", "dusk.pcx"}, in_dir());
    ASSERT_TRUE(s.wait_until([&](const std::string&) {
      return s.tmux({"display-message", "-p", "-t", "t", "#{alternate_on}"}) == "1\n" && !s.terminal_sane();
    })) << s.tty_modes();
    ASSERT_TRUE(s.signal(sig));
    EXPECT_EQ(s.wait_exit(), 128 + sig) << strsignal(sig);
    EXPECT_TRUE(s.terminal_sane()) << strsignal(sig) << "\n" << s.tty_modes();
  }
}

}  // namespace
