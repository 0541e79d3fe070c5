// The pack tool against the machine it builds data for: blocks drawn by the programs must
// show what the console's ANSI driver shows, lines must survive the DOS line reader, modules
// must play, pictures must decode.
#include <gtest/gtest.h>

#include <cmath>

#include "pack/packtool/ansi_render.h"
#include "pack/packtool/art_source.h"
#include "pack/packtool/block_compile.h"
#include "platform/dos/ansi_console.h"
#include "platform/dos/line_reader.h"
#include "testkit/harness.h"
#include "pack/packtool/module_desc.h"
#include "pack/packtool/pcx.h"
#include "pack/packtool/screen_block.h"
#include "pack/packtool/show.h"
#include "pack/packtool/tool_error.h"
#include "screenlib/console.h"
#include "platform/sound/music_kit.h"

using namespace packtool;

namespace {

std::string Compile(const std::string& ansi, int rows, int cols, int row = 1, int col = 1, bool fix = false,
                    std::vector<std::string>* notes = nullptr) {
  pc::TempDir dir;
  dir.write("pic.ans", ansi);
  BlockRequest q;
  q.source = "pic.ans";
  q.rows = rows, q.cols = cols, q.row = row, q.col = col, q.fix = fix;
  std::vector<std::string> n;
  std::string b = CompileBlock(q, "pic.ans", 0, n);
  if (notes) *notes = n;
  return b;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ToolError& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

// What PutBlock draws from a compiled block is what TYPE of the source shows on the same cells.
TEST(Block, PutBlockShowsWhatTheAnsiDriverShows) {
  struct Case {
    const char* name;
    std::string ansi;
    int rows, cols, row, col;  // rows 0: measured
  } cases[] = {
      {"colours and shades", "\x1b[1;33;44m Hi \x1b[0;31m\xdb\xb2\xb1\xb0\x1b[5;47;30m!\r\n\x1b[7mrev", 2, 10,
       1, 1},
      {"cursor moves and saved position",
       "\x1b[3;5H\x1b[32mA\x1b[s\x1b[2B\x1b[3CB\x1b[u\x1b[1;36mC\x1b[10D\x1b[AD", 0, 0, 1, 1},
      {"wrap at column 80 and a tab", std::string(79, '-') + "\x1b[35m+wrapped\tT\x1b[K", 2, 80, 1, 1},
      {"cut from inside the screen", "\x1b[2J\x1b[5;10H\x1b[1;37;41mbox\x1b[6;10H\xc0\xc4\xd9", 3, 5, 4, 9},
      {"erase to end of row in colour", "\x1b[44mabc\x1b[K\r\n\x1b[0mx", 2, 80, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string block = Compile(c.ansi, c.rows, c.cols, c.row, c.col);
    pc::TestMachine tm;
    screenlib::Console con(tm.m);
    con.PutBlock(block, c.row, c.col);
    pc::VideoMemory typed;
    pc::dos::ConsoleState st;
    pc::dos::AnsiConsole(typed, st).write(c.ansi);
    int rows = static_cast<uint8_t>(block[0]) + 1, cols = static_cast<uint8_t>(block[1]) + 1;
    for (int r = 0; r < 25; ++r) {
      for (int col = 0; col < 80; ++col) {
        bool inside = r >= c.row - 1 && r < c.row - 1 + rows && col >= c.col - 1 && col < c.col - 1 + cols;
        uint8_t want_ch = inside ? typed.ch(r, col) : ' ', want_at = inside ? typed.attr(r, col) : 0x07;
        ASSERT_EQ(tm.m.screen.ch(r, col), want_ch) << "row " << r + 1 << " col " << col + 1;
        ASSERT_EQ(tm.m.screen.attr(r, col), want_at) << "row " << r + 1 << " col " << col + 1;
      }
    }
  }
}

TEST(Block, MeasuredSizeReachesTheLastCellThatIsNotPlainBlank) {
  // Trailing blanks in 07h do not count; a blank in colour does.
  std::string b = Compile("ab\r\n\r\nc  \x1b[41m \x1b[0m   ", 0, 0);
  EXPECT_EQ(b[0], 2);  // 3 rows
  EXPECT_EQ(b[1], 3);  // 4 columns
  b = Compile("\x1b[10;20Hx", 0, 0, 10, 20);
  EXPECT_EQ(b.size(), 4u);
}

TEST(Block, UnstorableCellsAreRefusedWithTheirPositionOrReplaced) {
  // Attribute 0Dh (light magenta on black) at row 2, column 2 of the screen; 1Ah (light green
  // on blue) on a full block and on a blank. CR and Ctrl-Z never reach a cell as characters
  // through the driver, so only attributes can carry them here.
  std::string ansi = "abcd\r\nx\x1b[1;35mM\x1b[0my\r\n\x1b[1;32;44m\xdb \x1b[0m";
  std::string err = ErrorOf([&] { Compile(ansi, 3, 4); });
  EXPECT_NE(err.find("pic.ans"), std::string::npos) << err;
  EXPECT_NE(err.find("row 2, column 2: attribute 0Dh"), std::string::npos) << err;
  EXPECT_NE(err.find("and 2 more"), std::string::npos) << err;
  // The position is the source screen's, also when the block is cut from inside it.
  err = ErrorOf([&] { Compile(ansi, 2, 2, 2, 2); });
  EXPECT_NE(err.find("row 2, column 2"), std::string::npos) << err;

  std::vector<std::string> notes;
  std::string b = Compile(ansi, 3, 4, 1, 1, true, &notes);
  for (char c : b) EXPECT_FALSE(Unstorable(static_cast<uint8_t>(c)));
  Cells cells = DecodeBlock(b, "t", 0);
  EXPECT_EQ(cells.ch(1, 1), 'M');
  EXPECT_EQ(cells.attr(1, 1), 0x05);  // the nearest colour to light magenta: magenta
  EXPECT_EQ(cells.attr(2, 0), 0x0A);  // a full block shows no background: drop it
  EXPECT_EQ(cells.attr(2, 1), 0x17);  // a blank shows no foreground: keep the blue
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0], "row 2, column 2: attribute 0Dh replaced by 05h");

  // Characters (from sources other than the driver) get look-alike glyphs.
  Cells c{1, 2, {0x0D, 0x07, 0x1A, 0x1A}};
  notes = FixUnstorable(c);
  EXPECT_EQ(c.bytes, (std::vector<uint8_t>{0x0E, 0x07, 0x10, 0x12}));
  EXPECT_EQ(notes.size(), 3u);
}

TEST(Block, SizesWhoseHeaderByteIsUnstorableAreRefused) {
  for (const auto& size : {std::pair{14, 10}, std::pair{3, 14}, std::pair{3, 27}}) {
    const int rows = size.first,
              cols = size.second;  // named: clang 14 lets no lambda capture a structured binding
    std::string err = ErrorOf([&] { Compile("x", rows, cols); });
    EXPECT_NE(err.find("cannot be stored in a line"), std::string::npos) << rows << "x" << cols;
  }
  EXPECT_NO_THROW(Compile("x", 15, 26));
}

TEST(Manifest, LinesReadBackUnchangedByTheDosLineReader) {
  pc::TempDir dir;
  // An 11-row block starts with 0Ah, the byte a line reader might take for the LF of the
  // line end before it; attribute 0Ah (light green) puts LF bytes inside the lines too.
  dir.write("a.ans", "\x1b[1;32m" + std::string(11 * 3, '\xb0'));
  dir.write("b.ans", "\x1b[2J\x1b[5;5H\x1b[1;32;41mhello\r\n\x1b[0mworld");
  dir.write("c.ans", "\x1b[1;34m\xdc");
  dir.write("app.qm",
            "# pictures\n"
            "a.ans 11x3\n"
            "\n"
            "b.ans 2x9 at 5,1\r\n"
            "  c.ans\n");
  std::vector<std::string> notes, sources;
  std::string data = AssembleManifest("app.qm", notes, sources);
  EXPECT_EQ(sources.size(), 3u);

  std::vector<std::string> want;
  std::vector<std::string> none;
  for (auto [src, rows, cols, row, col] :
       {std::tuple{"a.ans", 11, 3, 1, 1}, std::tuple{"b.ans", 2, 9, 5, 1}, std::tuple{"c.ans", 0, 0, 1, 1}}) {
    BlockRequest q{src, rows, cols, row, col, false};
    want.push_back(CompileBlock(q, src, 0, none));
  }
  EXPECT_EQ(want[0][0], '\x0a');
  EXPECT_EQ(want[2], std::string("\0\0\xdc\x09", 4));
  pc::dos::LineReader reader(data);
  for (const auto& w : want) {
    ASSERT_FALSE(reader.eof());
    EXPECT_EQ(reader.read_line(), w);
  }
  EXPECT_TRUE(reader.eof());
  EXPECT_EQ(data.substr(data.size() - 2), "\r\n");
}

TEST(Manifest, ErrorsNameTheManifestLine) {
  struct Case {
    std::string line;
    std::string expect;
  } cases[] = {
      {"x.ans 26x10", "app.qm:2: a block of 26x10"},
      {"x.ans 10x10 at 20,1", "app.qm:2: a block of 10x10 at 20,1 does not fit"},
      {"x.ans at 0,5", "app.qm:2: origin 0,5 is off"},
      {"x.ans at", "app.qm:2: \"at\" needs"},
      {"x.ans 3x3 big", "app.qm:2: unexpected \"big\""},
      {"nothere.ans", "app.qm:2: nothere.ans: cannot open"},
      {"x.ans 14x3", "app.qm:2: x.ans: a block of 14x3 cannot be stored"},
      {"x.ans 1x1\nx.ans 2x2 at 1,80", "app.qm:3:"},
  };
  for (const auto& c : cases) {
    pc::TempDir dir;
    dir.write("x.ans", "x");
    dir.write("app.qm", "# one\n" + c.line + "\n");
    std::vector<std::string> notes, sources;
    std::string err = ErrorOf([&] { AssembleManifest("app.qm", notes, sources); });
    EXPECT_EQ(err.rfind(c.expect, 0), 0u) << c.line << " -> " << err;
  }
}

TEST(Art, LayersBecomeTheCellsTheDriverShowsInEitherOrder) {
  std::string layers =
      "fgmap \u2588 C\n"
      "chars\n"
      "\u2588\u2593 A\u2591\n"
      "  \u263a" +
      std::string(77, 'x') +
      "\n"
      "fg\n"
      ".E.F2\n"
      "..9\n"
      "bg\n"
      "01 9\n";
  auto screen = [&](const std::string& header) {
    return RenderAnsi(ArtToAnsi(header + layers, "t.art")).screen;
  };
  Cells rows = screen(""), scattered = screen("order scatter\nseed 7\n");
  EXPECT_EQ(rows.bytes, scattered.bytes);
  EXPECT_EQ(rows.ch(0, 0), 0xDB);
  EXPECT_EQ(rows.attr(0, 0), 0x0C);  // the glyph map gave the full block its colour
  EXPECT_EQ(rows.attr(0, 1), 0x1E);
  EXPECT_EQ(rows.attr(0, 3), 0x9F);  // background 9: blue, blinking
  EXPECT_EQ(rows.ch(0, 4), 0xB0);
  EXPECT_EQ(rows.attr(0, 4), 0x02);
  EXPECT_EQ(rows.ch(1, 2), 0x01);
  EXPECT_EQ(rows.attr(1, 2), 0x09);
  EXPECT_EQ(rows.ch(1, 79), 'x');
  EXPECT_EQ(rows.ch(2, 0), ' ');  // the 80-column row wrapped without an empty row after it

  std::string err = ErrorOf([] { ArtToAnsi("chars\n\u20ac\n", "t.art"); });
  EXPECT_EQ(err, "t.art:2: column 1: \"\u20ac\" has no code page 437 glyph");
  err = ErrorOf([] { ArtToAnsi("chars\nab\nfg\nZ\n", "t.art"); });
  EXPECT_EQ(err, "t.art:4: column 1: \"Z\" is not a colour digit");
}

TEST(Art, TextsBecomeCodePage437WithDosLineEnds) {
  EXPECT_EQ(TextToCp437("\u2554\u2550\u2557 caf\u00e9\n\u2591\u00b7\r\n", "t.txt"),
            "\xc9\xcd\xbb caf\x82\r\n\xb0\xfa\r\n");
  EXPECT_EQ(ErrorOf([] { TextToCp437("ok\nab\u2603", "t.txt"); }),
            "t.txt:2: column 3: \"\u2603\" has no code page 437 glyph");
}

TEST(Pcx, PicturesDecodeToWhatWasEncoded) {
  // 16 colours in four bit planes with an odd width, and 256 colours with runs longer than
  // 63 and bytes of C0h and above.
  Image small;
  small.width = 13;
  small.height = 5;
  for (int i = 0; i < 13 * 5; ++i) {
    uint8_t v = static_cast<uint8_t>((i * 7 % 16) * 16);
    small.rgb.insert(small.rgb.end(), {v, static_cast<uint8_t>(255 - v), 3});
  }
  Image wide;
  wide.width = 200;
  wide.height = 3;
  for (int i = 0; i < 600; ++i) {
    uint8_t v = i < 150 ? 0xC7 : static_cast<uint8_t>(i);
    wide.rgb.insert(wide.rgb.end(), {v, v, v});
  }
  for (auto [img, colours] : {std::pair{&small, 16}, std::pair{&wide, 256}}) {
    std::string pcx = EncodePcx(Quantize(*img, colours), colours);
    Image back = DecodePcx(pcx, "t.pcx");
    EXPECT_EQ(back.width, img->width);
    EXPECT_EQ(back.height, img->height);
    EXPECT_EQ(back.rgb, img->rgb) << colours;
  }
  // Headers that claim too much, or scan lines too short for the width, are refused.
  std::string good = EncodePcx(Quantize(wide, 256), 256);
  auto with16 = [&](std::string pcx, size_t at, int v) {
    pcx[at] = static_cast<char>(v & 0xFF);
    pcx[at + 1] = static_cast<char>(v >> 8);
    return pcx;
  };
  struct Bad {
    const char* what;
    std::string pcx;
  } bad[] = {
      {"zero bytes per line", with16(good, 66, 0)},
      {"short bytes per line", with16(good, 66, 199)},
      {"width past 8192", with16(with16(good, 8, 25600), 66, 25601)},
      {"too many pixels", with16(with16(with16(good, 8, 8000), 10, 8000), 66, 8001)},
      {"end before start", with16(good, 4, 300)},
      // 13 pixels in bit planes need 2 bytes a line.
      {"planar lines one byte short", with16(EncodePcx(Quantize(small, 16), 16), 66, 1)},
  };
  for (const auto& b : bad) EXPECT_THROW(DecodePcx(b.pcx, "b.pcx"), ToolError) << b.what;
  // The fewest bytes a line that hold the width are enough.
  EXPECT_NO_THROW(DecodePcx(with16(good, 66, 200), "w.pcx"));
  // More colours than the depth holds are reduced, close to the original.
  Image dusk = GeneratePicture("dusk");
  Indexed q = Quantize(dusk, 256);
  EXPECT_LE(q.palette.size(), 256u);
  Image back = DecodePcx(EncodePcx(q, 256), "dusk.pcx");
  double err = 0;
  for (size_t i = 0; i < back.rgb.size(); ++i) err += std::abs(back.rgb[i] - dusk.rgb[i]);
  EXPECT_LT(err / back.rgb.size(), 6.0);
}

TEST(Show, PngCellsUseTheFontAndTheVgaPalette) {
  Font font = VgaFont();
  ASSERT_EQ(font.height, 16);
  Cells c{1, 2, {0xDB, 0x1E, ' ', 0xC4}};  // full block yellow on blue, blank on red blinking
  Image img = RenderBlocks({{1, c}}, font);
  ASSERT_EQ(img.width, 16);
  ASSERT_EQ(img.height, 16);
  auto px = [&](int x, int y) {
    size_t o = (static_cast<size_t>(y) * img.width + x) * 3;
    return std::tuple{img.rgb[o], img.rgb[o + 1], img.rgb[o + 2]};
  };
  EXPECT_EQ(px(3, 8), std::tuple(0xFF, 0xFF, 0x55));
  EXPECT_EQ(px(12, 8), std::tuple(0xAA, 0x00, 0x00));
}

namespace {

const char kTune[] =
    "title test tune\n"
    "speed 3\n"
    "tempo 150\n"
    "sample 1 lead wave=square length=2000 cycle=32 volume=48 decay=1500 sustain=30 loop=all\n"
    "sample 2 drum wave=noise length=1200 decay=1000 sustain=0\n"
    "pattern a\n"
    "  1 1 4 : [C-2 E-2 G-2 .]*4\n"
    "  2 2 8 : [C-1 ^]*4\n"
    "pattern b\n"
    "  1 1 2 : C-3@2:C20 . [D#2]*3 :F06\n"
    "order a b a\n";

// Frames of sound the module plays once through, at the given rate.
size_t PlayedFrames(const std::string& module, int rate, double& rms) {
  pc::TempDir dir;
  dir.write("t.mod", module);
  pc::sound::MusicKit kit(pc::sound::Output::Memory);
  kit.MusicInit();
  kit.MusicSetMemory(0, 300000);
  int16_t st = -1;
  kit.MusicPlay(st, 7, static_cast<uint16_t>(rate), 0, pc::sound::kPlayOnce, "t.mod");
  EXPECT_EQ(st, pc::sound::status::kPlaying);
  size_t frames = 0;
  double sum = 0;
  size_t n = 0;
  while (!kit.song_ended() && frames < static_cast<size_t>(rate) * 600) {
    auto s = kit.render(4096);
    if (s.empty()) break;
    for (int16_t v : s) sum += double(v) * v;
    n += s.size();
    frames += 4096;
  }
  rms = n ? std::sqrt(sum / n) : 0;
  return frames;
}

}  // namespace

TEST(Module, DescribedModulePlaysAudibly) {
  std::string mod = BuildModule(kTune, "t.mdt");
  EXPECT_EQ(mod.substr(1080, 4), "M.K.");
  double rms = 0;
  size_t frames = PlayedFrames(mod, 22050, rms);
  EXPECT_GT(rms, 500);
  // Three patterns of 64 rows, the last one slower after its F06: a few seconds of song.
  EXPECT_GT(frames, 22050u);
  EXPECT_LT(frames, 22050u * 60);
}

TEST(Module, SampleSongsLastAMinuteAndOneIsLarge) {
  size_t largest = 0;
  for (const char* name : {"nightrun.mdt", "driftwd.mdt"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(QPACK_SAMPLES) + "/" + name;
    std::string mod = BuildModule(ReadFile(path), path);
    largest = std::max(largest, mod.size());
    double rms = 0;
    EXPECT_GE(PlayedFrames(mod, 11025, rms), 11025u * 60);
    EXPECT_GT(rms, 500);
  }
  EXPECT_GT(largest, 53000u);
}

TEST(Module, BracketsGroupAndRepeatAsTheHelpSays) {
  auto song = [](const std::string& notes) {
    return BuildModule("sample 1 a length=100\npattern p\n 1 1 1 : " + notes + "\norder p\n", "t.mdt");
  };
  EXPECT_EQ(song("[C-2 D-2] [E-2 [F-2 .]*2]*2"), song("C-2 D-2 E-2 F-2 . F-2 . E-2 F-2 . F-2 ."));
}

TEST(Module, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string expect;
  } cases[] = {
      {"sample 1 a wave=sqare length=10\n", "t.mdt:1: unknown wave \"sqare\""},
      {"sample 1 a wave=saw\n", "t.mdt:1: sample 1 needs a length"},
      {"sample 1 a length=100 loop=50,60\n", "t.mdt:1: the loop reaches past"},
      {"sample 1 a length=100\npattern p\n 1 2 1 : C-2\n", "t.mdt:3: instrument 2 is not a defined"},
      {"sample 1 a length=100\npattern p\n 1 1 1 : H-2\n", "t.mdt:3: \"H-2\" is not a note"},
      {"sample 1 a length=100\npattern p\n 5 1 1 : C-2\n", "t.mdt:3: channel must be 1 to 4"},
      {"sample 1 a length=100\npattern p\n 1 1 16 : [C-2]*5\n", "t.mdt:3: channel 1 runs past row 64"},
      {"sample 1 a length=100\npattern p\n 1 1 1 : [C-2\n", "t.mdt:3: \"[\" without \"]\""},
      {"sample 1 a length=100\npattern p\n 1 1 1 : C-2:C2\n", "t.mdt:3: an effect is three hex"},
      {"pattern p\norder p q\n", "t.mdt:2: order names pattern \"q\""},
      {"pattern p\n", "t.mdt: the song has no order line"},
      {"pattern p\npattern q\npattern r\norder q p\n", "t.mdt:3: pattern \"r\" is not in the order"},
  };
  for (const auto& c : cases) {
    std::string err = ErrorOf([&] { BuildModule(c.text, "t.mdt"); });
    EXPECT_EQ(err.rfind(c.expect, 0), 0u) << c.text << " -> " << err;
  }
}
