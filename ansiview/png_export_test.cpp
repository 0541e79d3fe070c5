/*
 * Checks PNG export, for the most part by decoding the written file with libpng and comparing it
 * with a picture made another way. The GlintPng tests go through glint_main with command-line
 * arguments, and expected draws their reference from the font. The PngEncodings tests call
 * write_picture_png directly, where the limit steers it to one encoder or the other, and use
 * picture_pixels as the reference. The viewer's state is global, so the GlintPng fixture resets it
 * before each test.
 */
#include "ansiview/png_export.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/font/vga_font.h"
#include "ansiview/glint.h"
#include "ansiview/glint_state.h"
#include "platform/harness.h"
#include "testkit/replace_rule.h"

namespace glint {
namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A file libpng cannot read gives a 0 by 0 image, so a caller's size check fails. The format is
// set between begin and finish: PNG_IMAGE_SIZE depends on it, and libpng then expands palette
// pictures to RGB too.
Image read_png(const std::string& path) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  Image img;
  if (!png_image_begin_read_from_file(&pi, path.c_str())) return img;
  pi.format = PNG_FORMAT_RGB;
  img.rgb.resize(PNG_IMAGE_SIZE(pi));
  if (!png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr)) return {};
  img.width = static_cast<int>(pi.width);
  img.height = static_cast<int>(pi.height);
  return img;
}

// In attribute order, so 1 is blue and 4 is red, unlike the ANSI codes. A separate copy keeps a
// mistake in pc::kVgaPalette from passing on both sides.
constexpr uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
                                   0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Cell {
  int row, col;
  uint8_t ch;
  uint32_t fg, bg;
};

// The picture the cells make, drawn here from the font: every other cell black.
Image expected(int rows, bool nine, const std::vector<Cell>& cells) {
  int cw = nine ? 9 : 8;
  Image img{80 * cw, rows * 16, std::vector<uint8_t>(static_cast<size_t>(80 * cw) * rows * 16 * 3, 0)};
  for (const Cell& c : cells) {
    for (int y = 0; y < 16; ++y) {
      uint8_t bits = pc::kVgaFont8x16[c.ch * 16 + y];
      for (int x = 0; x < cw; ++x) {
        // The ninth pixel repeats the eighth for 0xC0-0xDF alone, so 0xC4 joins its neighbour
        // while A gets a background column.
        bool on = x < 8 ? (bits >> (7 - x) & 1) : (c.ch >= 0xC0 && c.ch <= 0xDF && (bits & 1));
        uint32_t v = on ? c.fg : c.bg;
        size_t o = (static_cast<size_t>(c.row * 16 + y) * img.width + c.col * cw + x) * 3;
        img.rgb[o] = v >> 16 & 0xFF;
        img.rgb[o + 1] = v >> 8 & 0xFF;
        img.rgb[o + 2] = v & 0xFF;
      }
    }
  }
  return img;
}

struct GlintPng : ::testing::Test {
  pc::TempDir dir;
  pc::TestMachine t;
  std::string complaint;
  void SetUp() override { state.reset(); }
  int run(const std::vector<std::string>& args) {
    return pc::run_flow(t.m, [&](pc::Machine& m) { glint_main(m, args, complaint); });
  }
};

TEST_F(GlintPng, PicturesPixelByPixel) {
  // ANSI 33 with bold is palette entry 14, and 44 is entry 1. The art ends in a line end, yet two
  // rows are expected: the row the cursor moves to holds nothing.
  const std::string art = "\x1b[1;33;44mA\xc4\x1b[0m\r\n\x1b[5;31mB\x1b[0m\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    int rows;
    bool nine;
    std::vector<Cell> cells;
  };
  // With iCE colours the blink bit adds 8 to the background, so blue 1 becomes 9. The 24-bit codes
  // 18, 52, 86 make the foreground 0x123456, and 200, 100, 0 the background 0xC86400. In the
  // default mode the 7 and h of an unknown sequence are expected as drawn characters.
  const std::vector<Case> cases = {
      {"8-pixel columns, blink drawn as on", {}, art, 2, false,
       {{0, 0, 'A', kPalette[14], kPalette[1]}, {0, 1, 0xC4, kPalette[14], kPalette[1]}, {1, 0, 'B', kPalette[4], 0}}},
      {"9-pixel columns repeat line graphics", {"--9"}, art, 2, true,
       {{0, 0, 'A', kPalette[14], kPalette[1]}, {0, 1, 0xC4, kPalette[14], kPalette[1]}, {1, 0, 'B', kPalette[4], 0}}},
      {"iCE colours as bright backgrounds", {"--modern", "--ice"}, "\x1b[5;37;44mi", 1, false,
       {{0, 0, 'i', kPalette[7], kPalette[9]}}},
      {"24-bit cells in their colours", {"--modern"}, "\x1b[1;18;52;86t\x1b[0;200;100;0tx", 1, false,
       {{0, 0, 'x', 0x123456, 0xC86400}}},
      {"the default mode draws the viewer's cells", {}, "\x1b[?7hz", 1, false,
       {{0, 0, '7', kPalette[7], 0}, {0, 1, 'h', kPalette[7], 0}, {0, 2, 'z', kPalette[7], 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so modern_mode or force_ice from one case would carry
    // into the next.
    state.reset();
    dir.write("art.ans", c.file);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--png", "out.png", "art.ans"});
    ASSERT_EQ(run(args), 0);
    Image got = read_png((dir.path() / "out.png").string());
    Image want = expected(c.rows, c.nine, c.cells);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (size_t i = 0; i < want.rgb.size(); i += 3) {
      size_t px = i / 3;
      ASSERT_TRUE(got.rgb[i] == want.rgb[i] && got.rgb[i + 1] == want.rgb[i + 1] && got.rgb[i + 2] == want.rgb[i + 2])
          << "pixel " << px % want.width << "," << px / want.width;
    }
  }
}

// The chunk types of a PNG file in order, "bad CRC" where a chunk's check fails: readers
// may stop at the image data and never look at what follows.
std::vector<std::string> chunk_types(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Bytes go through uint8_t first: a plain char may be signed, and 0x89 would then spread ones
  // over the higher bytes.
  auto be32 = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(d[i])) << 24 | static_cast<uint8_t>(d[i + 1]) << 16 |
           static_cast<uint8_t>(d[i + 2]) << 8 | static_cast<uint8_t>(d[i + 3]);
  };
  std::vector<std::string> types;
  // Chunks start after the 8-byte signature and take 12 bytes besides their data: length, type and
  // CRC of 4 each. The CRC covers type and data, n + 4 bytes from i + 4, and is stored at i + 8 +
  // n. A chunk cut short ends the list.
  for (size_t i = 8; i + 12 <= d.size();) {
    uint32_t n = be32(i);
    if (i + 12 + n > d.size()) break;
    const auto* at = reinterpret_cast<const Bytef*>(d.data() + i + 4);
    types.push_back(crc32(0, at, n + 4) == be32(i + 8 + n) ? d.substr(i + 4, 4) : "bad CRC");
    i += 12 + n;
  }
  return types;
}

// Small pictures are encoded whole in memory, large ones row by row: both must give the
// pixels picture_pixels draws, in palette and in 24-bit pictures, and for an empty one.
TEST(PngEncodings, WholeAndRowByRowGiveTheSamePixels) {
  pc::TempDir dir;
  // Enough rows of noise that the row-by-row output spans several chunks.
  constexpr int kRows = 120;
  std::vector<uint8_t> cells(kRows * 160);
  uint32_t seed = 1;
  for (auto& b : cells) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  std::vector<uint16_t> slot(kRows * 80, 0);
  std::vector<RgbPair> colours = {{kNoRgb, kNoRgb}, {0x123456, kNoRgb}, {kNoRgb, 0xFEDCBA}, {0x010203, 0xF0E0D0}};
  for (size_t i = 0; i < slot.size(); i += 3) slot[i] = static_cast<uint16_t>(1 + i % 3);
  struct Case {
    const char* name;
    CellPicture pic;
    bool nine;
  };
  const std::vector<Case> cases = {
      {"palette, 8 columns", {cells.data(), kRows}, false},
      {"palette, 9 columns, iCE", {cells.data(), kRows, nullptr, nullptr, true}, true},
      {"24-bit, 8 columns", {cells.data(), kRows, slot.data(), colours.data()}, false},
      {"24-bit, 9 columns", {cells.data(), kRows, slot.data(), colours.data()}, true},
      {"empty", {cells.data(), 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> want = picture_pixels(c.pic, c.nine);
    // A PNG cannot have height 0, so an empty picture is written as one blank cell row, while
    // picture_pixels returns nothing for it. The wanted pixels are then 640 * 16 = 10240 black
    // ones.
    if (c.pic.rows == 0) want.assign(static_cast<size_t>(80 * (c.nine ? 9 : 8)) * 16, 0);
    // A limit of 0 forces the row-by-row path, as even an empty picture counts one band of raw
    // bytes.
    for (size_t limit : {kPngInMemoryLimit, size_t{0}}) {
      SCOPED_TRACE(limit ? "whole" : "row by row");
      std::string path = (dir.path() / "p.png").string(), why;
      ASSERT_TRUE(write_picture_png(c.pic, c.nine, path, why, limit)) << why;
      auto types = chunk_types(path);
      // IHDR, IDAT and IEND are the least; palette pictures add PLTE. The check is fatal because
      // front and back need a non-empty list.
      ASSERT_GE(types.size(), 3u);
      EXPECT_EQ(types.front(), "IHDR");
      EXPECT_EQ(types.back(), "IEND");
      for (const auto& t : types) EXPECT_TRUE(t == "IHDR" || t == "PLTE" || t == "IDAT" || t == "IEND") << t;
      Image got = read_png(path);
      ASSERT_EQ(got.width, 80 * (c.nine ? 9 : 8));
      ASSERT_EQ(static_cast<size_t>(got.width) * got.height, want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        uint32_t v = static_cast<uint32_t>(got.rgb[i * 3]) << 16 | got.rgb[i * 3 + 1] << 8 | got.rgb[i * 3 + 2];
        ASSERT_EQ(v, want[i]) << "pixel " << i % got.width << "," << i / got.width;
      }
    }
  }
}

// A write the file system refuses (here: past the process's file size limit) is reported,
// leaves the old picture as it was and no temporary file beside it, in both encodings.
TEST(PngEncodings, AFailedWriteKeepsTheOldFile) {
  pc::TempDir dir;
  std::vector<uint8_t> cells(40 * 160);
  uint32_t seed = 7;
  for (auto& b : cells) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  CellPicture pic{cells.data(), 40};
  for (size_t limit : {kPngInMemoryLimit, size_t{0}}) {
    SCOPED_TRACE(limit ? "whole" : "row by row");
    dir.write("p.png", "old");
    // A child takes the file size limit, since a lowered hard limit cannot be raised again without
    // privilege and would stay in force for later tests.
    pid_t pid = fork();
    if (pid == 0) {
      // By default SIGXFSZ kills the process; once ignored, the write fails with an error that can
      // be reported.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit r{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &r);
      std::string why;
      bool ok = write_picture_png(pic, false, (dir.path() / "p.png").string(), why, limit);
      // _exit skips destructors, so the child's copy of dir cannot clean up the directory the
      // parent still checks.
      _exit(!ok && !why.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure was not reported";
    EXPECT_EQ(dir.read("p.png"), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
  }
}

// A link named as the PNG target is replaced as a link: the new picture takes its place and
// whatever it led to stays as it was; a FIFO or directory named directly is refused.
TEST(PngEncodings, ALinkIsReplacedAndOtherFilesRefused) {
  std::vector<uint8_t> cells(160, 0);
  CellPicture pic{cells.data(), 1};
  for (const auto& c : testkit::replace_cases()) {
    pc::TempDir dir;
    testkit::Outside out;
    c.make(dir.path(), out.path(), "shot.png");
    auto in_before = testkit::picture(dir.path());
    auto out_before = testkit::picture(out.path());
    std::string why;
    bool ok = write_picture_png(pic, false, "shot.png", why, kPngInMemoryLimit);
    auto in_after = testkit::picture(dir.path());
    EXPECT_EQ(ok, !c.not_a_link) << c.what << ": " << why;
    // A replaced shot.png is checked by its first bytes and then left out, so the comparison below
    // covers the rest of the directory. After a refusal it stays in and must be unchanged too.
    if (ok) {
      EXPECT_EQ(in_after["shot.png"].rfind("file \x89PNG", 0), 0u) << c.what;
      in_after.erase("shot.png");
      in_before.erase("shot.png");
    } else {
      EXPECT_FALSE(why.empty()) << c.what;
    }
    EXPECT_EQ(in_after, in_before) << c.what;
    EXPECT_EQ(testkit::picture(out.path()), out_before) << c.what;
  }
}

TEST_F(GlintPng, ManyFilesGoToADirectory) {
  dir.write("a.ans", "a");
  dir.write("b.ans", "b\r\nb");
  std::filesystem::create_directory(dir.path() / "out");
  // The lower-case files are expected to match *.ANS and come back under upper-case names, hence
  // A.ANS.png. One text row is 16 pixels high, two are 32.
  EXPECT_EQ(run({"--png", "out", "*.ANS"}), 0);
  EXPECT_EQ(read_png((dir.path() / "out/A.ANS.png").string()).height, 16);
  EXPECT_EQ(read_png((dir.path() / "out/B.ANS.png").string()).height, 32);
  // Not a directory: refused before anything is written.
  EXPECT_EQ(run({"--png", "one.png", "*.ANS"}), 2);
  EXPECT_FALSE(dir.exists("one.png"));
  // A missing file is reported and the rest still written.
  EXPECT_EQ(run({"--png", "out", "gone.ans", "a.ans"}), 1);
}

TEST_F(GlintPng, InfoPrintsTheRecordOrFails) {
  // Text fields are padded with spaces to fixed widths: title 4 + 31 = 35, author 3 + 17 = 20. The
  // string that holds a zero byte is given its length, as a plain literal would end there.
  std::string rec = "SAUCE00" + std::string("Dusk") + std::string(31, ' ') + "ann" + std::string(17, ' ') + std::string(20, ' ') +
                    "20261223" + std::string(4, '\0') + "\x01\x01" + std::string("\x50\x00", 2) + std::string(6, '\0') + '\0' +
                    '\x01' + std::string(22, '\0');
  ASSERT_EQ(rec.size(), 128u);
  dir.write("with.ans", "art\x1a" + rec);
  dir.write("without.ans", "art");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--info", "with.ans"}), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("File: with.ans\nTitle: Dusk\nAuthor: ann\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Flags: 01h (iCE colours)\n"), std::string::npos) << out;
  EXPECT_EQ(run({"--info", "without.ans"}), 1);
}

}  // namespace
}  // namespace glint
