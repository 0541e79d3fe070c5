// groupapp as a visitor meets it, in tmux at 80 x 25.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/tmux_session.h"

namespace {

namespace fs = std::filesystem;
const std::string kPack = QPACK_PACK_DIR;

// A directory of the test's own with the program and its two data files.
class GroupappVisit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("groupapp-e2e-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"groupapp", "q-app.q", "q-app.snd"}) fs::copy_file(fs::path(kPack) / f, dir / f);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string read(const std::string& name) const {
    std::ifstream f(dir / name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  e2e::TmuxOptions options() const {
    e2e::TmuxOptions o;
    o.dir = dir.string();
    return o;
  }
  // Types one answer and waits until the form shows it (keys beyond the keyboard buffer
  // would be lost if everything were sent at once).
  void answer(e2e::TmuxSession& s, const std::string& text, const std::string& shown) {
    if (!text.empty()) s.send_text(text);
    if (!shown.empty()) {
      ASSERT_TRUE(s.wait_for(shown)) << text << "\n" << s.capture();
    }
    s.send_keys({"Enter"});
  }

  fs::path dir;
};

// Through the device menu and the intro to the main menu.
void ToMenu(e2e::TmuxSession& s, const std::string& device) {
  ASSERT_TRUE(s.wait_for("CHOOSE YOUR OUTPUT DEVICE")) << s.capture();
  s.send_keys({device});
  ASSERT_TRUE(s.wait_for("[Slam any KEY to continue]", std::chrono::seconds(60))) << s.capture();
  s.send_keys({"x"});
  ASSERT_TRUE(s.wait_for("Apply as a VGA/ANSI artist")) << s.capture();
}

TEST_F(GroupappVisit, ArtistApplicationThenCredits) {
  e2e::TmuxSession s({(dir / "groupapp").string()}, options());
  ToMenu(s, "5");
  s.send_keys({"Enter"});
  ASSERT_TRUE(s.wait_for("ARTIST APPLICATION")) << s.capture();
  const char* answers[] = {"Hx1", "Rx2", "Px3",  "Cx4",  "Tx5",  "Yx6", "Bx7",
                           "Bx8", "Rx9", "Rx10", "Rx11", "Gx12", "Gx13"};
  for (const char* a : answers) answer(s, a, a);
  answer(s, "y", "(Y/N)[y]");
  answer(s, "Sx14", "Sx14");
  answer(s, "Ox15", "Ox15");
  answer(s, "Nx16 ]", "Nx16 ]");
  answer(s, "Nx17", "Nx17");
  answer(s, "Nx18", "Nx18");
  // The menu comes back behind the opening shutter once the file is written.
  ASSERT_TRUE(s.wait_until([&](const std::string& pane) {
    return pane.find("Apply as a VGA/ANSI artist") != std::string::npos && fs::exists(dir / "q-app1.txt");
  })) << s.capture();
  const std::string notes = std::string(42, '-') + "[Notes to [Q] Staff]" + std::string(15, '-');
  const std::string expected =
      "Handle    :[Hx1]\r\nReal Name :[Rx2]\r\nPhone #   :[Px3]\r\n"
      "City/State    :[Cx4]\r\nComputer Type :[Tx5]\r\nYears Drawing :[Yx6]\r\n"
      "Boards :[Bx7,Bx8]\r\nReference #1 :[Rx9]\r\nReference #2 :[Rx10]\r\n"
      "Reference #3 :[Rx11]\r\nGroup Membership #1 :[Gx12]\r\n"
      "Group Membership #2 :[Gx13]\r\nSysOp of :[Ox15]\r\nSites :[Sx14]\r\n" +
      notes + "\r\n[Nx16 ]]\r\n[Nx17]\r\n[Nx18]\r\n";
  EXPECT_EQ(read("q-app1.txt"), expected);

  s.send_keys({"Escape"});
  ASSERT_TRUE(s.wait_for("Playtime: (3:10.23 min)")) << s.capture();
  EXPECT_EQ(s.wait_exit(), 0);
  // The terminal is back from the full-screen mode and keeps the credits.
  EXPECT_EQ(s.tmux({"display-message", "-p", "#{alternate_on}"}), "0\n");
  const std::string pane = s.capture();
  EXPECT_NE(pane.find("Coding by: [NIGHT RAIDER]"), std::string::npos) << pane;
  EXPECT_NE(pane.find("Sound by RVTN ('SILVER TONES') [Isle of duST]"), std::string::npos) << pane;
}

// The WAV output's samples (16-bit stereo after a 44-byte header), and whether its header
// was finished (the music was stopped, not cut off).
struct Wav {
  std::vector<int16_t> samples;
  bool finished = false;
};
Wav ReadWav(const fs::path& p) {
  Wav w;
  std::ifstream f(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.size() < 44) return w;
  uint32_t data = static_cast<uint8_t>(bytes[40]) | static_cast<uint8_t>(bytes[41]) << 8 |
                  static_cast<uint8_t>(bytes[42]) << 16 |
                  static_cast<uint32_t>(static_cast<uint8_t>(bytes[43])) << 24;
  w.finished = data == bytes.size() - 44;
  w.samples.resize((bytes.size() - 44) / 2);
  std::memcpy(w.samples.data(), bytes.data() + 44, w.samples.size() * 2);
  return w;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// True when the recording has grown by more than `seconds` of sound since `before` samples
// and that stretch is not silence.
bool Growing(const fs::path& wav, size_t before, double seconds) {
  Wav w = ReadWav(wav);
  size_t need = static_cast<size_t>(seconds * 10000 * 2);
  return !w.finished && w.samples.size() > before + need &&
         Rms(w.samples, w.samples.size() - need, w.samples.size()) > 200.0;
}

TEST_F(GroupappVisit, MusicPlaysThroughIntroMenuAndFormUntilTheCreditsEnd) {
  e2e::TmuxOptions o = options();
  const fs::path wav = dir / "music.wav";
  o.env["QPACK_AUDIO_WAV"] = wav.string();
  e2e::TmuxSession s({(dir / "groupapp").string()}, o);
  ToMenu(s, "1");
  EXPECT_TRUE(Growing(wav, 0, 1.0)) << "music through the intro";
  // The arrow keys of a real terminal lead down to the request, whose fields may stay empty.
  s.send_keys({"Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(s.wait_for("REQUEST A VGA / ANSI / MOD")) << s.capture();
  size_t atForm = ReadWav(wav).samples.size();
  EXPECT_TRUE(s.wait_until([&](const std::string&) { return Growing(wav, atForm, 1.0); }))
      << "music through the menu and the form";
  s.send_keys(std::vector<std::string>(13, "Enter"));
  ASSERT_TRUE(s.wait_until([&](const std::string& pane) {
    return pane.find("Apply as a VGA/ANSI artist") != std::string::npos && fs::exists(dir / "q-app4.txt");
  })) << s.capture();
  // The fixed headings between the empty answers.
  std::string expected = "Request type []\r\nRequest Adressed to []\r\nRequest Discription :\r\n";
  for (int i = 0; i < 7; ++i) expected += "\r\n";
  expected += "Additional Information :\r\n";
  for (int i = 0; i < 3; ++i) expected += "\r\n";
  expected += "How to reach me :\r\n\r\n";
  EXPECT_EQ(read("q-app4.txt"), expected);
  s.send_keys({"Escape"});
  ASSERT_TRUE(s.wait_for("Playtime: (3:10.23 min)")) << s.capture();
  EXPECT_EQ(s.wait_exit(), 0);
  Wav w = ReadWav(wav);
  EXPECT_TRUE(w.finished) << "the music was stopped and its recording closed";
}

TEST_F(GroupappVisit, ConfigurationErrorsEndInABlackScreen) {
  struct Case {
    const char* name;
    int keepLines;  // -1: no configuration file
  } cases[] = {{"missing", -1}, {"39 lines", 39}};
  for (const auto& c : cases) {
    std::string config = read("q-app.q");
    if (c.keepLines < 0) {
      fs::remove(dir / "q-app.q");
    } else {
      size_t pos = 0;
      for (int i = 0; i < c.keepLines; ++i) pos = config.find("\r\n", pos) + 2;
      std::ofstream(dir / "q-app.q", std::ios::binary) << config.substr(0, pos);
    }
    fs::remove(dir / "music.wav");
    e2e::TmuxOptions o = options();
    o.env["QPACK_AUDIO_WAV"] = (dir / "music.wav").string();
    e2e::TmuxSession s({(dir / "groupapp").string()}, o);
    ASSERT_TRUE(s.wait_for("CHOOSE YOUR OUTPUT DEVICE")) << s.capture();
    s.send_keys({"1"});
    EXPECT_EQ(s.wait_exit(), 1) << c.name;
    // Nothing readable is left: only black blocks and blanks.
    for (const auto& row : s.cells()) {
      for (const auto& cell : row) {
        if (cell.glyph == " ") continue;
        ASSERT_TRUE(cell.glyph == "\xE2\x96\x88" &&
                    (cell.fg == 0 || cell.fg == (e2e::PaneCell::kIndexed | 0)))
            << c.name << ": " << cell.glyph << " fg " << cell.fg << "\n"
            << s.capture();
      }
    }
    EXPECT_TRUE(ReadWav(dir / "music.wav").finished) << c.name << ": music stopped";
    std::ofstream(dir / "q-app.q", std::ios::binary) << config;
  }
}

}  // namespace
