/*
 * Checks that cells become the right PNG pixels and that a refused write leaves the target and its
 * surroundings alone. One group goes through the command line: the fixture writes an input file
 * into a temporary directory, runs the program, and decodes the result with libpng to compare it
 * with pixels drawn here from the font, or with expected sizes. The other group calls
 * write_picture_png directly, using its memory limit to choose between the two encodings, and
 * compares them with picture_pixels. The program's state is global and outlives a run, so the
 * fixture resets it wherever a test must start clean.
 */
#include "glint/png_export.h"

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
#include "glint/glint.h"
#include "glint/glint_state.h"
#include "testkit/harness.h"
#include "testkit/replace_rule.h"

namespace glint {
namespace {

// Decoded pixels, three bytes each in R, G, B order, row by row without padding. Width and height
// stay 0 when a read fails, so a size check catches an unreadable file before any pixel is
// indexed.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Image read_png(const std::string& path) {
  // The simplified libpng API needs the struct zeroed and the version set before the first call.
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  Image img;
  if (!png_image_begin_read_from_file(&pi, path.c_str())) return img;
  // The format must be chosen before the size is computed: PNG_IMAGE_SIZE depends on it, here
  // giving width x height x 3.
  pi.format = PNG_FORMAT_RGB;
  img.rgb.resize(PNG_IMAGE_SIZE(pi));
  // Row stride 0 asks for tightly packed rows, which the pixel offsets in these tests rely on. A
  // failure returns a fresh Image, dropping the partly filled buffer.
  if (!png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr)) return {};
  img.width = static_cast<int>(pi.width);
  img.height = static_cast<int>(pi.height);
  return img;
}

// Indexed by PC attribute colour, not by ANSI number: blue is 1 and red is 4, so ESC[31m ends up
// at entry 4 and ESC[44m at entry 1. Bold, or a blink bit read as iCE, adds 8.
constexpr uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

struct Cell {
  int row, col;
  uint8_t ch;
  uint32_t fg, bg;
};

// The picture the cells make, drawn here from the font: every other cell black.
Image expected(int rows, bool nine, const std::vector<Cell>& cells) {
  // The picture is always 80 columns wide, so this serves only cases that give 80-column output.
  int cw = nine ? 9 : 8;
  Image img{80 * cw, rows * 16, std::vector<uint8_t>(static_cast<size_t>(80 * cw) * rows * 16 * 3, 0)};
  for (const Cell& c : cells) {
    for (int y = 0; y < 16; ++y) {
      // Each glyph takes 16 bytes, one a pixel row: 'A' (65) starts at byte 1040.
      uint8_t bits = pc::kVgaFont8x16[c.ch * 16 + y];
      for (int x = 0; x < cw; ++x) {
        // Bit 7 is the leftmost pixel. The ninth column, x = 8, copies bit 0 for C0h-DFh and is
        // background for every other character.
        bool on = x < 8 ? (bits >> (7 - x) & 1) : (c.ch >= 0xC0 && c.ch <= 0xDF && (bits & 1));
        uint32_t v = on ? c.fg : c.bg;
        // Byte offset of the pixel: for row 1, column 0, y = 0 in a 640-pixel picture it is 16 x
        // 640 x 3 = 30720.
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
  // Tests that call run directly get their clean state from here; later runs in the same test
  // inherit what earlier ones left.
  void SetUp() override { state.reset(); }
  int run(const std::vector<std::string>& args) {
    return pc::run_flow(t.m, [&](pc::Machine& m) { glint_main(m, args, complaint); });
  }
  // `file` through glint --png with the options, from a clean program; the picture read back.
  Image exported(const std::vector<std::string>& options, const std::string& file) {
    // One test exports many cases, so SetUp's single reset is not enough: modes set by one case's
    // options could carry into the next.
    state.reset();
    dir.write("art.ans", file);
    std::vector<std::string> args = options;
    // These names are relative while the result is read through dir's path, so the temporary
    // directory has to be the working directory.
    args.insert(args.end(), {"--png", "out.png", "art.ans"});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns an Image.
    EXPECT_EQ(run(args), 0);
    return read_png((dir.path() / "out.png").string());
  }
};

TEST_F(GlintPng, PicturesPixelByPixel) {
  // C4h and DFh: the first and the last of the line graphics a 9-pixel column repeats.
  const std::string art = "\x1b[1;33;44mA\xc4\xdf\x1b[0m\r\n\x1b[5;31mB\x1b[0m\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    int rows;
    bool nine;
    std::vector<Cell> cells;
  };
  // The colours follow from the sequences. 1;33 is brown (6) plus 8 for bold, so 14; with iCE,
  // 5;44 is blue (1) plus 8, so 9. In the 24-bit case 18;52;86 is 0x123456 for the foreground and
  // 0;200;100;0 is 0xC86400 for the background. In the last case '?' is not a digit, so it is
  // taken as the sequence's final byte and "7hz" is left to be drawn as text.
  const std::vector<Case> cases = {
      {"8-pixel columns, blink drawn as on",
       {},
       art,
       2,
       false,
       {{0, 0, 'A', kPalette[14], kPalette[1]},
        {0, 1, 0xC4, kPalette[14], kPalette[1]},
        {0, 2, 0xDF, kPalette[14], kPalette[1]},
        {1, 0, 'B', kPalette[4], 0}}},
      {"9-pixel columns repeat line graphics",
       {"--9"},
       art,
       2,
       true,
       {{0, 0, 'A', kPalette[14], kPalette[1]},
        {0, 1, 0xC4, kPalette[14], kPalette[1]},
        {0, 2, 0xDF, kPalette[14], kPalette[1]},
        {1, 0, 'B', kPalette[4], 0}}},
      {"iCE colours as bright backgrounds",
       {"--modern", "--ice"},
       "\x1b[5;37;44mi",
       1,
       false,
       {{0, 0, 'i', kPalette[7], kPalette[9]}}},
      {"24-bit cells in their colours",
       {"--modern"},
       "\x1b[1;18;52;86t\x1b[0;200;100;0tx",
       1,
       false,
       {{0, 0, 'x', 0x123456, 0xC86400}}},
      {"the default mode draws the viewer's cells",
       {},
       "\x1b[?7hz",
       1,
       false,
       {{0, 0, '7', kPalette[7], 0}, {0, 1, 'h', kPalette[7], 0}, {0, 2, 'z', kPalette[7], 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image got = exported(c.options, c.file);
    Image want = expected(c.rows, c.nine, c.cells);
    // Sizes are asserted first because the loop below indexes got by want's length; a failed read
    // stops here.
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    // One assertion a pixel, so the first wrong one ends the test with its coordinates.
    for (size_t i = 0; i < want.rgb.size(); i += 3) {
      size_t px = i / 3;
      ASSERT_TRUE(got.rgb[i] == want.rgb[i] && got.rgb[i + 1] == want.rgb[i + 1] &&
                  got.rgb[i + 2] == want.rgb[i + 2])
          << "pixel " << px % want.width << "," << px / want.width;
    }
  }
}

// The chunk types of a PNG file in order, "bad CRC" where a chunk's check fails: readers
// may stop at the image data and never look at what follows.
std::vector<std::string> chunk_types(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto be32 = [&](size_t i) {
    // The casts to uint8_t matter where char is signed: a byte such as 0x89 would otherwise be
    // sign-extended and spoil the upper bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(d[i])) << 24 | static_cast<uint8_t>(d[i + 1]) << 16 |
           static_cast<uint8_t>(d[i + 2]) << 8 | static_cast<uint8_t>(d[i + 3]);
  };
  std::vector<std::string> types;
  // Skips the 8-byte signature. A chunk is length, type, data and CRC, 12 + n bytes in all, so an
  // empty IEND still takes 12.
  for (size_t i = 8; i + 12 <= d.size();) {
    uint32_t n = be32(i);
    // A chunk that claims more data than the file holds ends the walk, so a truncated file shows
    // up as a missing IEND.
    if (i + 12 + n > d.size()) break;
    const auto* at = reinterpret_cast<const Bytef*>(d.data() + i + 4);
    // The CRC covers the type and the data but not the length, hence n + 4 bytes from the type on.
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
  // A row is 160 bytes: a character and an attribute for each of 80 columns.
  std::vector<uint8_t> cells(kRows * 160);
  uint32_t seed = 1;
  // A fixed seed makes the noise the same on every run. The shift takes the higher bits, since the
  // low bits of such a generator repeat quickly.
  for (auto& b : cells) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  std::vector<uint16_t> slot(kRows * 80, 0);
  std::vector<RgbPair> colours = {
      {kNoRgb, kNoRgb}, {0x123456, kNoRgb}, {kNoRgb, 0xFEDCBA}, {0x010203, 0xF0E0D0}};
  for (size_t i = 0; i < slot.size(); i += 3) slot[i] = static_cast<uint16_t>(1 + i % 3);
  struct Case {
    const char* name;
    CellPicture pic;
    PngLook look;
  };
  // The same bytes as 60 rows of 160 columns.
  const CellPicture wide{cells.data(), kRows / 2, nullptr, nullptr, false, 160};
  const std::vector<Case> cases = {
      {"palette, 8 columns", {cells.data(), kRows}, {}},
      {"palette, 9 columns, iCE", {cells.data(), kRows, nullptr, nullptr, true}, {.nine = true}},
      {"24-bit, 8 columns", {cells.data(), kRows, slot.data(), colours.data()}, {}},
      {"24-bit, 9 columns", {cells.data(), kRows, slot.data(), colours.data()}, {.nine = true}},
      {"palette, DOS aspect", {cells.data(), kRows}, {.dos_aspect = true}},
      {"24-bit, 9 columns, DOS aspect",
       {cells.data(), kRows, slot.data(), colours.data()},
       {.nine = true, .dos_aspect = true}},
      {"160 columns", wide, {}},
      {"empty", {cells.data(), 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.pic.cols * (c.look.nine ? 9 : 8);
    std::vector<uint32_t> want = picture_pixels(c.pic, c.look);
    // A PNG cannot have height 0, so an empty picture is expected as one black text row, 16 pixels
    // high.
    if (c.pic.rows == 0) want.assign(static_cast<size_t>(width) * 16, 0);
    // 400 rows of the DOS screen become 480 of 8-pixel or 540 of 9-pixel columns.
    if (c.look.dos_aspect) {
      // 24/20 is 1.2 and 27/20 is 1.35, kept in integers: 1920 pixel rows become 2304 or 2592.
      ASSERT_EQ(want.size(), static_cast<size_t>(width) * kRows * 16 * (c.look.nine ? 27 : 24) / 20);
    }
    // Zero is below the pixel data of any picture with rows, which forces the row-by-row path.
    for (size_t limit : {kPngInMemoryLimit, size_t{0}}) {
      SCOPED_TRACE(limit ? "whole" : "row by row");
      std::string path = (dir.path() / "p.png").string(), why;
      ASSERT_TRUE(write_picture_png(c.pic, c.look, path, why, limit)) << why;
      auto types = chunk_types(path);
      // IHDR, IDAT and IEND are the least a PNG can have; front and back below also need a
      // non-empty list.
      ASSERT_GE(types.size(), 3u);
      EXPECT_EQ(types.front(), "IHDR");
      EXPECT_EQ(types.back(), "IEND");
      // Besides catching "bad CRC", this list keeps out extra chunks such as gAMA or sRGB.
      for (const auto& t : types) EXPECT_TRUE(t == "IHDR" || t == "PLTE" || t == "IDAT" || t == "IEND") << t;
      Image got = read_png(path);
      ASSERT_EQ(got.width, width);
      ASSERT_EQ(static_cast<size_t>(got.width) * got.height, want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        uint32_t v =
            static_cast<uint32_t>(got.rgb[i * 3]) << 16 | got.rgb[i * 3 + 1] << 8 | got.rgb[i * 3 + 2];
        ASSERT_EQ(v, want[i]) << "pixel " << i % got.width << "," << i / got.width;
      }
    }
  }
}

// A write the file system refuses (here: past the process's file size limit) is reported,
// leaves the old picture as it was and no temporary file beside it, in both encodings.
TEST(PngEncodings, AFailedWriteKeepsTheOldFile) {
  pc::TempDir dir;
  // Noise compresses badly, which takes the PNG past the 4096-byte limit set below.
  std::vector<uint8_t> cells(40 * 160);
  uint32_t seed = 7;
  for (auto& b : cells) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  CellPicture pic{cells.data(), 40};
  for (size_t limit : {kPngInMemoryLimit, size_t{0}}) {
    SCOPED_TRACE(limit ? "whole" : "row by row");
    dir.write("p.png", "old");
    // The limit is set in a child because lowering the hard limit cannot be undone by an ordinary
    // process and would hit the later tests.
    pid_t pid = fork();
    if (pid == 0) {
      // By default this signal kills the process; ignored, the write fails with an error that can
      // be reported.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit r{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &r);
      std::string why;
      bool ok = write_picture_png(pic, {}, (dir.path() / "p.png").string(), why, limit);
      // _exit skips destructors and exit handlers, so the child does not clean up the directory
      // the parent still checks. The exit code is 0 only if the write failed and gave a reason.
      _exit(!ok && !why.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failure was not reported";
    EXPECT_EQ(dir.read("p.png"), "old");
    // A single entry means p.png alone remains.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);
  }
}

// In the modern mode the record decides the picture: its width, its letter spacing (where
// --9 does not), and with --aspect whether its pixels are the DOS screen's.
TEST_F(GlintPng, TheRecordShapesTheModernPicture) {
  // Builds a 128-byte SAUCE record with the width low byte first: 132 is 84h 00h. In the flags,
  // 02h asks for 8-pixel letters and 04h for 9-pixel ones, 08h for the DOS aspect and 10h for
  // square pixels, so 0Ch is 9-pixel letters with the DOS aspect.
  auto record = [](uint16_t width, uint8_t flags) {
    std::string r = "SAUCE00" + std::string(75, ' ') + "20261223" + std::string(4, '\0') + "\x01\x01";
    r += static_cast<char>(width & 0xFF);
    r += static_cast<char>(width >> 8);
    r += std::string(7, '\0');
    r += static_cast<char>(flags);
    return r + std::string(22, '\0');
  };
  const std::string x200(200, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string file;
    int width, height;
  };
  // Heights come from wrapping: 200 letters fill three rows at 80 columns (48 pixels) but two at
  // 132 or 160 (32). With the aspect, five rows give 80 x 1.2 = 96, and four give 64 x 1.35 =
  // 86.4, cut to 86. The 1Ah byte ends the art before the record.
  const std::vector<Case> cases = {
      {"no record: 80 columns", {"--modern"}, x200, 640, 48},
      {"132 columns wrap where drawn", {"--modern"}, x200 + "\x1a" + record(132, 0), 1056, 32},
      {"160 columns", {"--modern"}, x200 + "\x1a" + record(160, 0), 1280, 32},
      {"9-pixel letters", {"--modern"}, "x\x1a" + record(80, 0x04), 720, 16},
      {"8-pixel letters", {"--modern"}, "x\x1a" + record(80, 0x02), 640, 16},
      {"--9 over an 8-pixel record", {"--modern", "--9"}, "x\x1a" + record(80, 0x02), 720, 16},
      {"the DOS aspect only with --aspect", {"--modern"}, "x\x1a" + record(80, 0x08), 640, 16},
      {"--aspect stretches 8-pixel letters by 1.2",
       {"--modern", "--aspect"},
       "x\r\ny\r\nz\r\nw\r\nv\x1a" + record(80, 0x08),
       640,
       96},
      {"and 9-pixel ones by 1.35",
       {"--modern", "--aspect"},
       "x\r\ny\r\nz\r\nw\x1a" + record(80, 0x0C),
       720,
       86},
      {"square pixels stay square", {"--modern", "--aspect"}, "x\x1a" + record(80, 0x12), 640, 16},
      {"the default mode keeps the PC's 80 columns", {}, x200 + "\x1a" + record(132, 0x04), 640, 48},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image got = exported(c.options, c.file);
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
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
    // Both directories are captured before the write, so a change to a link's target or a stray
    // file shows as a difference.
    auto in_before = testkit::picture(dir.path());
    auto out_before = testkit::picture(out.path());
    std::string why;
    bool ok = write_picture_png(pic, {}, "shot.png", why, kPngInMemoryLimit);
    auto in_after = testkit::picture(dir.path());
    EXPECT_EQ(ok, !c.not_a_link) << c.what << ": " << why;
    if (ok) {
      // rfind from position 0 is a prefix test: the target must now be a regular file that starts
      // with the PNG signature.
      EXPECT_EQ(in_after["shot.png"].rfind("file \x89PNG", 0), 0u) << c.what;
      // The target is meant to change, so it leaves both snapshots; everything else must match.
      // After a refusal nothing is removed, and the target itself must be unchanged too.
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
  // The pattern matches the lower-case files regardless of case, and the pictures are named after
  // the upper-case form, with .png added to the whole name.
  EXPECT_EQ(run({"--png", "out", "*.ANS"}), 0);
  EXPECT_EQ(read_png((dir.path() / "out/A.ANS.png").string()).height, 16);
  EXPECT_EQ(read_png((dir.path() / "out/B.ANS.png").string()).height, 32);
  // Not a directory: refused before anything is written.
  EXPECT_EQ(run({"--png", "one.png", "*.ANS"}), 2);
  EXPECT_FALSE(dir.exists("one.png"));
  // A missing file is reported and the rest still written.
  EXPECT_EQ(run({"--png", "out", "gone.ans", "a.ans"}), 1);
  // A picture that cannot be written is named, not the file it shows.
  std::filesystem::remove(dir.path() / "out/B.ANS.png");
  // mkfifo fails on an existing path, so the picture from the first run had to go first.
  mkfifo((dir.path() / "out/B.ANS.png").c_str(), 0644);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--png", "out", "B.ANS"}), 1);
  // The whole of stderr is compared, so an extra message about the input file would fail too.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "glint: out/B.ANS.png: not a regular file\n");
}

TEST_F(GlintPng, InfoPrintsTheRecordOrFails) {
  // Text fields are padded with spaces to their fixed widths: 35 for the title, 20 for the author.
  // The width bytes are given with an explicit length because the literal contains a zero byte,
  // which would otherwise end it.
  std::string rec = "SAUCE00" + std::string("Dusk") + std::string(31, ' ') + "ann" + std::string(17, ' ') +
                    std::string(20, ' ') + "20261223" + std::string(4, '\0') + "\x01\x01" +
                    std::string("\x50\x00", 2) + std::string(6, '\0') + '\0' + '\x01' + std::string(22, '\0');
  // One padding count off would shift the later fields, so the size is checked before the record
  // is used.
  ASSERT_EQ(rec.size(), 128u);
  dir.write("with.ans", "art\x1a" + rec);
  dir.write("without.ans", "art");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--info", "with.ans"}), 0);
  std::string out = ::testing::internal::GetCapturedStdout();
  // The match runs across line ends, which also proves that the padding was trimmed from title and
  // author.
  EXPECT_NE(out.find("File: with.ans\nTitle: Dusk\nAuthor: ann\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Flags: 01h (iCE colours)\n"), std::string::npos) << out;
  EXPECT_EQ(run({"--info", "without.ans"}), 1);
}

}  // namespace
}  // namespace glint
