#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "picview/picture.h"
#include "picview/term_picture.h"

namespace picview {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// An 8-bit PCX with a 256-colour palette, run-length coded as the format asks.
std::string MakePcx(int w, int h, const std::vector<uint8_t>& pixels, const std::vector<uint32_t>& palette) {
  std::string out(128, '\0');
  auto put16 = [&](int at, int v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
  };
  out[0] = 0x0A;
  out[1] = 5;
  out[2] = 1;
  out[3] = 8;
  put16(8, w - 1);
  put16(10, h - 1);
  put16(12, 72);
  put16(14, 72);
  out[65] = 1;
  int line = w + (w & 1);
  put16(66, line);
  put16(68, 1);
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row(pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
    if (w & 1) row.push_back(0);
    for (size_t x = 0; x < row.size();) {
      size_t run = 1;
      while (x + run < row.size() && row[x + run] == row[x] && run < 63) ++run;
      if (run > 1 || row[x] >= 0xC0) out += static_cast<char>(0xC0 | run);
      out += static_cast<char>(row[x]);
      x += run;
    }
  }
  out += '\x0C';
  for (int i = 0; i < 256; ++i) {
    uint32_t c = i < static_cast<int>(palette.size()) ? palette[i] : 0;
    out += static_cast<char>(c >> 16);
    out += static_cast<char>(c >> 8 & 0xFF);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

class PicviewFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("picview-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  fs::path old_, dir_;
};

TEST_F(PicviewFiles, DecodesPcxPixelsThroughItsPalette) {
  // 5 x 2, odd width (padded scan lines), a run and a literal byte above C0h.
  std::vector<uint8_t> px = {1, 1, 1, 2, 0xC5, 2, 2, 1, 1, 0xC5};
  std::vector<uint32_t> pal(256, 0);
  pal[1] = 0xFF0000;
  pal[2] = 0x00FF00;
  pal[0xC5] = 0x123456;
  Write("PIC.PCX", MakePcx(5, 2, px, pal));
  Picture pic;
  std::string error;
  ASSERT_TRUE(LoadPicture("PIC.PCX", pic, error)) << error;
  ASSERT_EQ(pic.width, 5);
  ASSERT_EQ(pic.height, 2);
  auto rgb = [&](int x, int y) {
    const uint8_t* p = &pic.rgba[(y * 5 + x) * 4];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  };
  EXPECT_EQ(rgb(0, 0), 0xFF0000u);
  EXPECT_EQ(rgb(3, 0), 0x00FF00u);
  EXPECT_EQ(rgb(4, 0), 0x123456u);
  EXPECT_EQ(rgb(0, 1), 0x00FF00u);
  EXPECT_EQ(rgb(4, 1), 0x123456u);
}

TEST_F(PicviewFiles, BadFilesAreReportedNotShown) {
  Write("junk.pcx", "not a picture at all");
  Picture pic;
  std::string error;
  EXPECT_FALSE(LoadPicture("junk.pcx", pic, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(LoadPicture("absent.pcx", pic, error));

  // Headers that claim a huge picture (a few hundred bytes that would decode into gigabytes)
  // or scan lines too short for the width are refused from the header.
  std::vector<uint8_t> px(10, 1);
  std::vector<uint32_t> pal(256, 0);
  // Each case patches 16-bit header fields: xmin 4, xmax 8, ymax 10, bytes per line 66, and
  // the bits per pixel (byte 3) where it names one.
  struct Bad {
    const char* what;
    std::vector<std::pair<int, int>> fields;
    const char* says;
    int bits = 8;
  } bad[] = {
      {"25601 x 18120", {{8, 25600}, {10, 18119}}, "picture too large (25601 x 18120)"},
      {"8192 x 8192", {{8, 8191}, {10, 8191}}, "picture too large (8192 x 8192)"},
      {"zero bytes per line", {{66, 0}}, "scan lines"},
      {"short bytes per line", {{66, 4}}, "scan lines"},
      {"xmax before xmin", {{4, 10}}, "picture too large"},
      // 20 pixels of 1 bit need 3 bytes a line, not 20 / 8.
      {"1-bit lines one byte short", {{8, 19}, {66, 2}}, "scan lines", 1},
  };
  for (const auto& b : bad) {
    std::string pcx = MakePcx(5, 2, px, pal);
    for (auto [at, v] : b.fields)
      pcx.replace(at, 2, {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
    pcx[3] = static_cast<char>(b.bits);
    Write("bomb.pcx", pcx);
    error.clear();
    EXPECT_FALSE(LoadPicture("bomb.pcx", pic, error)) << b.what;
    EXPECT_NE(error.find(b.says), std::string::npos) << b.what << ": " << error;
  }

  // Other formats the library reads: a 26-byte PGM claiming 9000 x 90000 pixels (3 GB with
  // its RGBA copy) is refused by the library's memory ceiling; GIMP and GIF files are not
  // read at all.
  Write("bomb.pgm", "P5\n9000 90000\n255\n" + std::string(8, 'x'));
  error.clear();
  EXPECT_FALSE(LoadPicture("bomb.pgm", pic, error));
  EXPECT_EQ(error, "picture too large to decode");
  Write("work.xcf", "gimp xcf file\0"s + std::string(32, '\0'));  // the magic ends in its NUL
  EXPECT_FALSE(LoadPicture("work.xcf", pic, error));
  EXPECT_EQ(error, "unsupported picture format (GIMP XCF)");
  Write("anim.gif", "GIF89a" + std::string(32, '\0'));
  EXPECT_FALSE(LoadPicture("anim.gif", pic, error));
  EXPECT_EQ(error, "unsupported picture format (GIF)");
  // and a picture of a sane size still loads after it.
  Write("PIC.PCX", MakePcx(5, 2, px, pal));
  EXPECT_TRUE(LoadPicture("PIC.PCX", pic, error)) << error;
}

TEST_F(PicviewFiles, NamesResolveAsDosWouldFindThem) {
  Write("city.pcx", "x");
  Write("Exact.PCX", "x");
  EXPECT_EQ(ResolveName("CITY.PCX"), "./city.pcx");
  EXPECT_EQ(ResolveName("Exact.PCX"), "Exact.PCX");
  EXPECT_EQ(ResolveName("NONE.PCX"), "");
  EXPECT_EQ(ResolveName(""), "");
}

TEST(PicviewRender, SymbolsAreCentredRowByRowWithinTheTerminal) {
  Picture pic;
  pic.width = 64;
  pic.height = 64;
  pic.rgba.assign(64 * 64 * 4, 0xFF);
  Geometry g{80, 24, 0, 0};
  char* env[] = {const_cast<char*>("TERM=xterm-256color"), nullptr};
  TermCaps caps = DetectCaps(env, g);
  EXPECT_EQ(caps.output, Output::kSymbols);  // no cell pixel size: no pixel output
  std::string out = RenderPicture(pic, caps, g, env);
  // A square picture on cells twice as tall as wide: 48 columns by 24 rows, columns 17-64.
  EXPECT_NE(out.find("\x1b[1;17H"), std::string::npos);
  EXPECT_NE(out.find("\x1b[24;17H"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25;"), std::string::npos);
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST(PicviewRender, ColourDepthFollowsThePacksSettings) {
  // The same rule as the pack's screens: the override, then COLORTERM, then tmux (which takes
  // 24-bit colour whatever TERM says); otherwise the terminal's entry decides.
  struct Case {
    std::vector<const char*> env;
    Colors want;
  };
  for (const Case& c : {Case{{"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"}, Colors::kTrue},
                        Case{{"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"}, Colors::kTrue},
                        Case{{"TERM=xterm-256color", "COLORTERM=24bit"}, Colors::kTrue},
                        Case{{"TERM=screen-256color"}, Colors::k256},  // its entry: 256 colours
                        Case{{"TERM=linux"}, Colors::k16},             // the console: 16
                        Case{{"TERM=tmux-256color", "TMUX=x", "QPACK_COLOURS=16"}, Colors::k16},
                        Case{{"TERM=xterm", "COLORTERM=truecolor", "QPACK_COLOURS=256"}, Colors::k256},
                        Case{{"TERM=linux", "QPACK_COLOURS=24bit"}, Colors::kTrue}}) {
    std::vector<char*> env;
    for (const char* e : c.env) env.push_back(const_cast<char*>(e));
    env.push_back(nullptr);
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.env.begin(), c.env.end())));
    EXPECT_EQ(DetectCaps(env.data(), Geometry{}).colors, c.want);
  }
}

TEST(PicviewRender, SixelsGetAPaletteOfTheirOwnWhateverTheTextColours) {
  // A brown the 256-colour cube lacks (its nearest is AF5F00): a palette made for the
  // picture has it exactly, 66% red, 33% green (percent, rounded down).
  Picture pic;
  pic.width = 16;
  pic.height = 16;
  for (int i = 0; i < 16 * 16; ++i) pic.rgba.insert(pic.rgba.end(), {0xAA, 0x55, 0x00, 0xFF});
  char* env[] = {const_cast<char*>("TERM=xterm-256color"), nullptr};
  TermCaps caps{Output::kSixels, Colors::k256};
  std::string out = RenderPicture(pic, caps, Geometry{80, 24, 10, 20}, env);
  EXPECT_NE(out.find(";2;66;33;0"), std::string::npos) << out.substr(0, 200);
}

TEST(PicviewRender, PixelOutputNeedsTheCellSize) {
  char* env[] = {const_cast<char*>("TERM=xterm-kitty"), nullptr};
  EXPECT_EQ(DetectCaps(env, Geometry{80, 24, 10, 20}).output, Output::kKitty);
  EXPECT_EQ(DetectCaps(env, Geometry{80, 24, 0, 0}).output, Output::kSymbols);
}

}  // namespace
}  // namespace picview
