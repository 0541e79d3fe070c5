// The encoder's bytes, fed into a terminal emulator (libvterm), must give back what video
// memory holds: glyphs, colours, blinking, cursor, on every path the encoder takes.
#include "platform/terminal/frame_encoder.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>

#include "platform/screen/video_memory.h"
#include "platform/terminal/colours.h"
#include "platform/cp437/cp437.h"

namespace pc {
namespace {

constexpr int kIndexed = 0x1000000;

char32_t decode_utf8(std::string_view g) {
  auto c0 = static_cast<unsigned char>(g[0]);
  if (g.size() == 1) return c0;
  if (g.size() == 2) return (c0 & 0x1F) << 6 | (g[1] & 0x3F);
  return (c0 & 0x0F) << 12 | (g[1] & 0x3F) << 6 | (g[2] & 0x3F);
}

// A terminal emulator with the alternate screen on, and the cursor's visibility tracked.
class Vt {
 public:
  Vt(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Vt*>(user)->cursor_visible = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Vt() { vterm_free(vt_); }
  void feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  void resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }
  struct Cell {
    char32_t ch;
    int fg, bg;
    bool bold;
    bool default_bg;  // the terminal's own background, no colour set
  };
  Cell cell(int r, int c) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
    return {cell.chars[0] ? cell.chars[0] : U' ', colour(cell.fg), colour(cell.bg), cell.attrs.bold != 0,
            VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)};
  }
  // The first cell at or right of column `from` that is not a blank in the default background
  // (or in `poison`, the colour a terminal without bce is taken to erase in: see without_bce).
  std::string outside(int rows, int from, int cols, int poison = -1) const {
    for (int r = 0; r < rows; ++r)
      for (int c = from; c < cols; ++c)
        if (Cell k = cell(r, c); k.ch != U' ' || !(k.default_bg || k.bg == poison))
          return "cell " + std::to_string(r) + "," + std::to_string(c) + " outside the screen";
    return "";
  }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  std::string row_text(int r, int cols) const {
    std::string s;
    for (int c = 0; c < cols; ++c) {
      char32_t ch = cell(r, c).ch;
      s += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return s;
  }
  bool cursor_visible = true;

 private:
  static int colour(const VTermColor& c) {
    if (VTERM_COLOR_IS_INDEXED(&c)) return kIndexed | c.indexed.idx;
    return c.rgb.red << 16 | c.rgb.green << 8 | c.rgb.blue;
  }
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

// What the terminal shows for a colour (a PC colour, or rgb_colour()).
int expected_colour(int pc, ColourDepth depth) {
  if (pc & kRgbColour) {
    const auto rgb = static_cast<uint32_t>(pc) & 0xFFFFFF;
    return depth == ColourDepth::k256 ? kIndexed | nearest_256_rgb(rgb) : static_cast<int>(rgb);
  }
  switch (depth) {
    case ColourDepth::k24bit: return static_cast<int>(kVgaPalette[pc]);
    case ColourDepth::k256: return kIndexed | nearest_256(pc);
    default: return kIndexed | ((pc & 8) | terminal_index(pc));
  }
}

// Compares what the terminal shows with video memory; returns the first difference.
// rgb_depth: how 24-bit cells arrive (k16: in their attribute's colours).
std::string compare(const Vt& vt, const VideoMemory& s, bool blink_on, ColourDepth depth,
                    bool bold_bright = false, ColourDepth rgb_depth = ColourDepth::k16) {
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < VideoMemory::kColumns; ++c) {
      uint8_t ch = s.ch(r, c), a = s.attr(r, c);
      int fg = a & 15, bg = (a >> 4) & 7;
      if (uint64_t rgb = s.true_colour.at(r, c); rgb && rgb_depth != ColourDepth::k16)
        fg = rgb_colour(static_cast<uint32_t>(rgb >> 32)), bg = rgb_colour(static_cast<uint32_t>(rgb));
      const ColourDepth cell_depth = fg & kRgbColour ? rgb_depth : depth;
      bool shows = !cp437_blank(ch) && !((a & 0x80) && !blink_on) && fg != bg;
      Vt::Cell got = vt.cell(r, c);
      if (got.bold && (got.fg & kIndexed) && (got.fg & 0xFF) < 8) got.fg += 8;
      std::string where = "cell " + std::to_string(r) + "," + std::to_string(c) + ": ";
      char32_t want = shows ? decode_utf8(cp437_glyph(ch)) : U' ';
      // A full block must look solid: a blank in its colour, or the block on its own colour
      // (on the Linux console, bright blocks keep the font's solid glyph on any background).
      bool block = shows && ch == 0xDB;
      bool console_block = block && bold_bright && fg >= 8;
      if (block && got.ch == U' ') want = U' ', shows = false;
      if (got.ch != want) return where + "glyph " + std::to_string(got.ch) + " want " + std::to_string(want);
      int want_bg = block && !console_block ? fg : bg;
      if (!console_block && got.bg != expected_colour(want_bg, cell_depth))
        return where + "background " + std::to_string(got.bg) + " want " +
               std::to_string(expected_colour(want_bg, cell_depth));
      if (shows && got.fg != expected_colour(fg, cell_depth))
        return where + "foreground " + std::to_string(got.fg) + " want " +
               std::to_string(expected_colour(fg, cell_depth));
    }
  if (vt.cursor_visible != s.cursor_visible) return "cursor visibility";
  if (s.cursor_visible) {
    VTermPos p = vt.cursor();
    if (p.row != s.cursor_row || p.col != s.cursor_col)
      return "cursor at " + std::to_string(p.row) + "," + std::to_string(p.col);
  }
  return "";
}

// A screen full of every glyph in every attribute.
void fill_pattern(VideoMemory& s, int seed) {
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < VideoMemory::kColumns; ++c)
      s.put(r, c, static_cast<uint8_t>(r * 80 + c + seed), static_cast<uint8_t>((r * 80 + c) * 7 + seed));
}

TermCaps caps_for(ColourDepth d, bool bold_bright = false) {
  TermCaps caps;
  caps.depth = d;
  caps.bold_bright = bold_bright;
  return caps;
}

// A terminal without bce fills what it erases or scrolls in with its own default colours,
// whatever the current background: here an odd colour no frame ever uses, so a cell the
// encoder left to an erase or a scroll shows up. The encoder's erases are ESC [2J, its scrolls
// reverse indexes and line feeds right after a cursor position; the save and restore around
// them keep the colours the encoder believes in.
// out[i] ends a CSI sequence with numeric parameters (not a glyph 'H').
bool ends_in_csi(const std::string& out, size_t i) {
  size_t esc = out.rfind('\x1b', i);
  return esc != std::string::npos && esc + 1 < i && out[esc + 1] == '[' &&
         out.find_first_not_of("0123456789;", esc + 2) == i;
}

std::string without_bce(const std::string& out) {
  const std::string poison =
                        "\x1b"
                        "7\x1b[0;48;2;1;2;3m",
                    restore =
                        "\x1b"
                        "8";
  std::string r;
  for (size_t i = 0; i < out.size();) {
    if (out.compare(i, 4, "\x1b[2J") == 0) {
      r.append(poison).append("\x1b[2J").append(restore);
      i += 4;
    } else if (out[i] == 'H' && ends_in_csi(out, i) &&
               (out.compare(i + 1, 1, "\n") == 0 || out.compare(i + 1, 2, "\x1bM") == 0)) {
      // Line feeds or reverse indexes right after a position scroll; elsewhere they move.
      size_t n = i + 1;
      while (n < out.size() && (out[n] == '\n' || out.compare(n, 2, "\x1bM") == 0))
        n += out[n] == '\n' ? 1 : 2;
      r.append("H").append(poison).append(out, i + 1, n - i - 1).append(restore);
      i = n;
    } else {
      r += out[i++];
    }
  }
  return r;
}

struct Rig {
  explicit Rig(const TermCaps& caps, int rows = 25, int cols = 80)
      : depth(caps.vga_palette ? ColourDepth::k16 : caps.depth),
        bold(caps.bold_bright),
        bce(caps.bce),
        rgb_depth(caps.depth),
        enc(caps),
        vt(rows, cols) {
    enc.set_terminal_size(rows, cols);
    vt.feed("\x1b[?1049h\x1b[?7l");
  }
  explicit Rig(ColourDepth d, int rows = 25, int cols = 80, bool bold = false)
      : Rig(caps_for(d, bold), rows, cols) {}
  // Encodes a frame, feeds it, and returns its size in bytes.
  size_t frame(bool blink_on = true) {
    std::string out;
    enc.encode(s, blink_on, out);
    vt.feed(bce ? out : without_bce(out));
    last = out;
    return out.size();
  }
  std::string check(bool blink_on = true) const { return compare(vt, s, blink_on, depth, bold, rgb_depth); }
  ColourDepth depth;  // how the colours arrive
  bool bold, bce;
  ColourDepth rgb_depth;  // and the 24-bit ones (k16: in their attributes' colours)
  VideoMemory s;
  FrameEncoder enc;
  Vt vt;
  std::string last;
};

class EncoderDepth : public testing::TestWithParam<ColourDepth> {};

TEST_P(EncoderDepth, FullFrameDiffsAndTheBottomRightCell) {
  Rig rig(GetParam());
  fill_pattern(rig.s, 0);
  rig.s.cursor_visible = false;
  size_t full = rig.frame();
  EXPECT_EQ(rig.check(), "");
  // A second frame without change writes nothing.
  EXPECT_EQ(rig.frame(), 0u);
  // A few cells, one of them the bottom-right one, which must not scroll the terminal.
  rig.s.put(0, 0, 'A', 0x1E);
  rig.s.put(12, 40, 0xB2, 0x4A);
  rig.s.put(24, 79, 'Z', 0x2F);
  rig.s.put(24, 78, 'Y', 0x2F);
  size_t diff = rig.frame();
  EXPECT_EQ(rig.check(), "");
  EXPECT_LT(diff, 120u);
  EXPECT_GT(full, 20 * diff);
}

TEST_P(EncoderDepth, BlinkingCellsShowTheirBackgroundInTheOffPhase) {
  Rig rig(GetParam());
  rig.s.clear(0x07);
  rig.s.put(3, 3, 'B', 0x9E);   // yellow on blue, blinking
  rig.s.put(3, 4, 0xDB, 0xC2);  // full block, blinking
  rig.frame(true);
  EXPECT_TRUE(rig.enc.has_blink());
  EXPECT_EQ(rig.check(true), "");
  rig.frame(false);
  EXPECT_EQ(rig.check(false), "");
  EXPECT_EQ(rig.vt.cell(3, 3).ch, U' ');
  EXPECT_EQ(rig.vt.cell(3, 3).bg, expected_colour(1, GetParam()));
  rig.frame(true);
  EXPECT_EQ(rig.check(true), "");
}

// A blink phase redraws the blinking cells alone, a run of them with one colour change.
TEST_P(EncoderDepth, ABlinkPhaseRewritesOnlyTheBlinkingRun) {
  Rig rig(GetParam());
  rig.s.clear(0x17);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      rig.s.put(r, c, static_cast<uint8_t>('a' + (r + c) % 26),
                static_cast<uint8_t>(0x10 | ((r + c) % 8 + 8)));
  for (int c = 20; c < 30; ++c) rig.s.put(6, c, 'X', 0x9E);  // yellow on blue, blinking
  rig.s.cursor_visible = false;
  rig.frame(true);
  for (bool phase : {false, true, false}) {
    rig.frame(phase);
    EXPECT_EQ(rig.check(phase), "");
    size_t colour_changes = 0;
    for (size_t i = rig.last.find("\x1b["); i != std::string::npos; i = rig.last.find("\x1b[", i + 1)) {
      size_t end = rig.last.find_first_not_of("0123456789;", i + 2);
      colour_changes += end != std::string::npos && rig.last[end] == 'm';
    }
    EXPECT_LE(colour_changes, 1u) << testing::PrintToString(rig.last);
    EXPECT_LT(rig.last.size(), 50u) << testing::PrintToString(rig.last);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, EncoderDepth,
                         testing::Values(ColourDepth::k24bit, ColourDepth::k256, ColourDepth::k16));

TEST(FrameEncoder, BrightColoursAsBoldOnTheLinuxConsole) {
  Rig rig(ColourDepth::k16, 25, 80, true);
  fill_pattern(rig.s, 3);
  rig.frame();
  EXPECT_EQ(rig.check(), "");
  fill_pattern(rig.s, 5);
  rig.frame();
  EXPECT_EQ(rig.check(), "");
}

TEST(FrameEncoder, CursorShowsOnlyWhereVisible) {
  Rig rig(ColourDepth::k24bit);
  fill_pattern(rig.s, 1);
  rig.s.cursor_row = 7;
  rig.s.cursor_col = 33;
  rig.s.cursor_visible = true;
  rig.frame();
  EXPECT_EQ(rig.check(), "");
  rig.s.cursor_row = 24;
  rig.s.cursor_col = 79;
  rig.frame();
  EXPECT_EQ(rig.check(), "");
  rig.s.cursor_visible = false;
  rig.frame();
  EXPECT_EQ(rig.check(), "");
  EXPECT_FALSE(rig.vt.cursor_visible);
}

// A change sent again from memory leaves the encoder knowing what it did to the cursor: here
// it shows the cursor, and the next frame, which hides it, must say so.
TEST(FrameEncoder, AChangeFromMemorySetsTheCursorsVisibility) {
  Rig rig(ColourDepth::k24bit);
  VideoMemory a, b;
  fill_pattern(a, 1);
  a.cursor_visible = false;
  b = a;
  b.put(10, 10, 'x', 0x1E);
  b.cursor_visible = true;
  b.cursor_row = 3;
  b.cursor_col = 4;
  for (const VideoMemory* f : {&a, &b, &a, &b, &a, &b}) {
    rig.s = *f;
    rig.frame();
    ASSERT_EQ(rig.check(), "");
  }
  rig.s.cursor_visible = false;
  rig.frame();
  EXPECT_EQ(rig.check(), "");
  EXPECT_FALSE(rig.vt.cursor_visible);
}

// Rows that moved are scrolled by the terminal; only the rows that came in are drawn.
TEST(FrameEncoder, ScrollsUseTheTerminalsScrolling) {
  struct Case {
    const char* what;
    int top, bottom, by;  // rows [top, bottom] move up by `by` (down when negative)
    int term_rows = 25;   // a taller terminal keeps its rows below the screen
  };
  const Case cases[] = {{"whole screen up one", 0, 24, 1},
                        {"whole screen down one", 0, 24, -1},
                        {"window up three", 2, 21, 3},
                        {"window down two", 5, 23, -2},
                        {"whole screen up one, 30 rows", 0, 24, 1, 30},
                        {"whole screen down two, 60 rows", 0, 24, -2, 60},
                        {"window up one, 60 rows", 3, 24, 1, 60}};
  for (const auto& c : cases) {
    Rig rig(ColourDepth::k24bit, c.term_rows);
    fill_pattern(rig.s, 9);
    size_t full = rig.frame();
    // Below the screen, something that must stay where it is.
    if (c.term_rows > 25)
      rig.vt.feed(
          "\x1b"
          "7\x1b[" +
          std::to_string(c.term_rows) +
          ";1Hbelow\x1b"
          "8");
    VideoMemory before = rig.s;
    for (int r = c.top; r <= c.bottom; ++r) {
      int src = r + c.by;
      for (int col = 0; col < 80; ++col) {
        if (src >= c.top && src <= c.bottom)
          rig.s.put(r, col, before.ch(src, col), before.attr(src, col));
        else
          rig.s.put(r, col, static_cast<uint8_t>('a' + col % 26), 0x1F);  // the new row
      }
    }
    size_t bytes = rig.frame();
    EXPECT_EQ(rig.check(), "") << c.what;
    size_t moved_rows = static_cast<size_t>(std::abs(c.by));
    EXPECT_LT(bytes, full * moved_rows / 10) << c.what;
    if (c.term_rows > 25) {
      EXPECT_EQ(rig.vt.row_text(c.term_rows - 1, 5), "below") << c.what;
    }
  }
}

TEST(FrameEncoder, ModeSwitchAndResizes) {
  Rig rig(ColourDepth::k24bit, 50, 80);
  fill_pattern(rig.s, 2);
  rig.frame();
  EXPECT_EQ(rig.check(), "");
  rig.s.set_mode(50);
  fill_pattern(rig.s, 4);
  rig.frame();
  EXPECT_EQ(rig.check(), "");

  // Too small a terminal: a centred notice naming the size needed.
  rig.vt.resize(30, 70);
  rig.enc.set_terminal_size(30, 70);
  rig.frame();
  std::string notice = FrameEncoder::notice_text(50, 30, 70);
  EXPECT_NE(notice.find("This terminal is 70 x 30; the pack needs 80 x 50"), std::string::npos);
  // Too long for 70 columns: on two rows, broken at the dash.
  EXPECT_NE(rig.vt.row_text(14, 70).find("This terminal is 70 x 30; the pack needs 80 x 50"),
            std::string::npos)
      << rig.vt.row_text(14, 70);
  EXPECT_NE(rig.vt.row_text(15, 70).find("please enlarge the window"), std::string::npos);
  EXPECT_EQ(rig.frame(), 0u);  // the notice is not redrawn while nothing changes

  // Big enough again: the screen comes back, at the top left, black around it.
  rig.vt.resize(60, 100);
  rig.enc.set_terminal_size(60, 100);
  rig.s.set_mode(25);
  fill_pattern(rig.s, 6);
  rig.frame();
  EXPECT_EQ(rig.check(), "");
  // Beside it, the terminal's own background.
  EXPECT_EQ(rig.vt.outside(60, 80, 100), "");
  EXPECT_EQ(rig.vt.cell(40, 10).bg, 0);
  // A scroll on the larger terminal keeps the rows below the screen alone.
  VideoMemory before = rig.s;
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 80; ++c) rig.s.put(r, c, before.ch(r + 1, c), before.attr(r + 1, c));
  rig.frame();
  EXPECT_EQ(rig.check(), "");
  EXPECT_EQ(rig.vt.cell(30, 10).bg, 0);
  EXPECT_EQ(rig.vt.outside(60, 80, 100), "");
}

// Random frames of the kinds programs make: cells, rectangles, scrolls, colour floods.
TermCaps caps_with(ColourDepth d, bool bce, bool rep, bool vga_palette, bool ech = false) {
  TermCaps caps = caps_for(d);
  caps.bce = bce;
  caps.rep = caps.rep_wide = rep;
  caps.vga_palette = vga_palette;
  caps.ech = ech;
  return caps;
}

TEST(FrameEncoder, RandomFramesAlwaysMatch) {
  struct Case {
    const char* what;
    TermCaps caps;
    int rows;
    bool coalesced = false;  // most frames never sent, as on a slow link
    int cols = 80;
  };
  const Case cases[] = {
      // Wider than the screen: beside it the terminal's default background at every frame.
      {"24-bit, 132 x 43", caps_for(ColourDepth::k24bit), 43, false, 132},
      {"16 colours, no bce, repeats, 132 x 43", caps_with(ColourDepth::k16, false, true, false), 43, false,
       132},
      {"VGA palette, erases, 132 x 43", caps_with(ColourDepth::k24bit, true, false, true, true), 43, false,
       132},
      {"24-bit, coalesced, 132 x 43", caps_for(ColourDepth::k24bit), 43, true, 132},
      {"24-bit", caps_for(ColourDepth::k24bit), 25},
      {"16 colours", caps_for(ColourDepth::k16), 25},
      {"256 colours, repeats", caps_with(ColourDepth::k256, true, true, false), 25},
      {"24-bit, VGA palette", caps_with(ColourDepth::k24bit, true, false, true), 25},
      {"24-bit, no bce", caps_with(ColourDepth::k24bit, false, false, false), 25},
      {"16 colours, no bce, repeats", caps_with(ColourDepth::k16, false, true, false), 25},
      {"24-bit, repeats, 30 rows", caps_with(ColourDepth::k24bit, true, true, false), 30},
      {"VGA palette, no bce, 60 rows", caps_with(ColourDepth::k24bit, false, false, true), 60},
      {"24-bit, erases", caps_with(ColourDepth::k24bit, true, false, false, true), 25},
      {"16 colours, erases, repeats", caps_with(ColourDepth::k16, true, true, false, true), 25},
      {"24-bit, coalesced", caps_for(ColourDepth::k24bit), 25, true},
      {"16 colours, no bce, repeats, coalesced", caps_with(ColourDepth::k16, false, true, false), 25, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    Rig rig(tc.caps, tc.rows, tc.cols);
    std::mt19937 rng(12345);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    fill_pattern(rig.s, 7);
    // Recent frames come back now and then, as in an animation, from whatever the terminal
    // shows at the time: changes seen before are sent again from memory.
    std::vector<VideoMemory> recent;
    for (int frame = 0; frame < 400; ++frame) {
      if (recent.size() < 6)
        recent.push_back(rig.s);
      else
        recent[static_cast<size_t>(frame % 6)] = rig.s;
      switch (pick(8)) {
        case 5:
        case 6:
        case 7: rig.s = recent[static_cast<size_t>(pick(static_cast<int>(recent.size())))]; break;
        case 0:
          for (int i = pick(20); i >= 0; --i)
            rig.s.put(pick(25), pick(80), static_cast<uint8_t>(pick(256)), static_cast<uint8_t>(pick(256)));
          break;
        case 1: {
          int r0 = pick(25), c0 = pick(80), h = 1 + pick(11), w = 1 + pick(20);
          auto a = static_cast<uint8_t>(pick(256));
          int glyph = pick(2) ? pick(256) : -1;  // one glyph all over, or each its own
          for (int r = r0; r < std::min(25, r0 + h); ++r)
            for (int c = c0; c < std::min(80, c0 + w); ++c)
              rig.s.put(r, c, static_cast<uint8_t>(glyph >= 0 ? glyph : pick(256)), a);
          break;
        }
        case 2: {
          int top = pick(20), bot = top + 2 + pick(25 - top - 2), by = 1 + pick(3);
          if (pick(2)) by = -by;
          VideoMemory before = rig.s;
          for (int r = top; r <= bot; ++r)
            for (int c = 0; c < 80; ++c) {
              int src = r + by;
              if (src >= top && src <= bot)
                rig.s.put(r, c, before.ch(src, c), before.attr(src, c));
              else
                rig.s.put(r, c, ' ', 0x17);
            }
          break;
        }
        case 3:
          rig.s.cursor_visible = pick(2);
          rig.s.cursor_row = pick(25);
          rig.s.cursor_col = pick(80);
          break;
        default: rig.s.clear(static_cast<uint8_t>(pick(128))); break;
      }
      bool blink = pick(2);
      // Skipped frames are never encoded: the next one sent must bring the terminal from
      // the last one it got to the newest.
      if (tc.coalesced && pick(4) != 0) continue;
      rig.frame(blink);
      ASSERT_EQ(rig.check(blink), "") << "frame " << frame;
      if (tc.cols > 80) {
        ASSERT_EQ(rig.vt.outside(tc.rows, 80, tc.cols, rig.bce ? -1 : 0x010203), "") << "frame " << frame;
      }
    }
  }
}

// 24-bit art as viewers show it: a few dozen colours in runs, glyphs of the block set, over
// the rows [top, bottom]; the attribute below it is the palette fallback.
void rgb_art(VideoMemory& s, int seed, int top = 0, int bottom = 24) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  const uint8_t glyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, ' ', 'a'};
  for (int r = top; r <= bottom; ++r)
    for (int c = 0; c < 80;) {
      const auto fg = static_cast<uint32_t>(rng() % 6 * 0x2A1F33 & 0xFFFFFF),
                 bg = static_cast<uint32_t>(rng() % 5 * 0x133D27);
      const auto g = glyphs[rng() % 8];
      const auto a = static_cast<uint8_t>(rng() % 128);
      for (int n = 1 + static_cast<int>(rng() % 6); n > 0 && c < 80; --n, ++c) {
        s.put(r, c, g, a);
        s.true_colour.set(r, c, fg, bg);
      }
    }
}

// Rows [top, bottom] of cells and their 24-bit colours moved up by `by` (down if negative);
// the rows that come in are new art.
void scroll_rgb(VideoMemory& s, int top, int bottom, int by, int seed) {
  const VideoMemory before = s;
  for (int r = top; r <= bottom; ++r) {
    int src = r + by;
    if (src < top || src > bottom) {
      rgb_art(s, seed + r, r, r);
      continue;
    }
    for (int c = 0; c < 80; ++c) {
      s.put(r, c, before.ch(src, c), before.attr(src, c));
      uint64_t e = before.true_colour.at(src, c);
      s.true_colour.set(r, c, static_cast<uint32_t>(e >> 32), static_cast<uint32_t>(e));
    }
  }
}

// 24-bit cells are the encoder's like any other: diffed, scrolled, and written in the
// terminal's depth (the nearest of 256, or their attribute's colours with 16).
TEST(FrameEncoder, TrueColourFramesRoundTrip) {
  struct Case {
    const char* what;
    TermCaps caps;
  };
  const Case cases[] = {
      {"24-bit", caps_for(ColourDepth::k24bit)},
      {"256 colours", caps_for(ColourDepth::k256)},
      {"16 colours", caps_for(ColourDepth::k16)},
      {"VGA palette", caps_with(ColourDepth::k24bit, true, false, true)},
      {"no bce, repeats, erases", caps_with(ColourDepth::k24bit, false, true, false, true)},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    Rig rig(tc.caps);
    rig.s.cursor_visible = false;
    rgb_art(rig.s, 1);
    rig.frame();
    ASSERT_EQ(rig.check(), "");
    // The same picture in palette colours scrolls for so many bytes; in 24 bits no more
    // than twice that.
    VideoMemory palette = rig.s;
    palette.true_colour.clear();
    Rig pal(tc.caps);
    pal.s = palette;
    pal.s.cursor_visible = false;
    pal.frame();
    scroll_rgb(pal.s, 0, 24, 1, 50);
    pal.s.true_colour.clear();
    const size_t palette_step = pal.frame();
    ASSERT_EQ(pal.check(), "");
    scroll_rgb(rig.s, 0, 24, 1, 50);
    const size_t rgb_step = rig.frame();
    ASSERT_EQ(rig.check(), "");
    EXPECT_LE(rgb_step, 2 * palette_step + 40);
    const struct { int top, bottom, by; } scrolls[] = {{0, 24, -1}, {1, 24, 3}, {2, 20, -2}, {0, 24, 1}};
    int seed = 100;
    for (const auto& sc : scrolls) {
      scroll_rgb(rig.s, sc.top, sc.bottom, sc.by, seed += 30);
      rig.frame();
      ASSERT_EQ(rig.check(), "") << "scroll " << sc.top << "-" << sc.bottom << " by " << sc.by;
    }
    // A few cells take new 24-bit colours, then the colours go and the palette shows.
    for (int c = 5; c < 12; ++c) rig.s.true_colour.set(7, c, 0x102030, 0xFEDCBA);
    EXPECT_LT(rig.frame(), 120u);
    ASSERT_EQ(rig.check(), "");
    EXPECT_EQ(rig.frame(), 0u);
    rig.s.true_colour.clear();
    rig.frame();
    ASSERT_EQ(rig.check(), "");
  }
}

// What the terminal can do decides the sequences: repeats only where it takes them, the
// short 16-colour codes where its palette is the VGA one, every cell written without bce.
TEST(FrameEncoder, TheTerminalsAbilitiesChooseTheSequences) {
  struct Case {
    const char* what;
    TermCaps caps;
    bool repeats, rgb, erases;
  };
  const Case cases[] = {
      {"24-bit", caps_for(ColourDepth::k24bit), false, true, false},
      {"24-bit with repeats", caps_with(ColourDepth::k24bit, true, true, false), true, true, false},
      {"24-bit, VGA palette", caps_with(ColourDepth::k24bit, true, false, true), false, false, false},
      {"no bce, repeats", caps_with(ColourDepth::k24bit, false, true, false), true, true, false},
      {"erases", caps_with(ColourDepth::k24bit, true, true, false, true), true, true, true},
      // Without bce an erase would leave the terminal's default background.
      {"no bce, erases", caps_with(ColourDepth::k24bit, false, true, false, true), true, true, false},
  };
  for (const auto& c : cases) {
    Rig rig(c.caps);
    rig.s.clear(0x07);
    rig.s.cursor_visible = false;
    rig.frame();
    for (int col = 10; col < 70; ++col) rig.s.put(5, col, 'x', 0x1E);
    for (int col = 0; col < 30; ++col) rig.s.put(9, col, 0xDB, 0x0C);  // bright red blocks
    size_t bytes = rig.frame();
    EXPECT_EQ(rig.check(), "") << c.what;
    EXPECT_EQ(rig.last.find("\x1b[59b") != std::string::npos, c.repeats) << c.what;
    EXPECT_EQ(rig.last.find(";2;") != std::string::npos, c.rgb) << c.what;
    EXPECT_EQ(rig.last.find("\x1b[30X") != std::string::npos, c.erases) << c.what;
    if (c.repeats) {
      EXPECT_LT(bytes, 100u) << c.what;  // 150 bytes of glyphs alone without
    }
    // A second frame without change writes nothing, whatever the terminal.
    EXPECT_EQ(rig.frame(), 0u) << c.what;
  }
}

// A repeat after a multi-byte glyph only where the terminal is known to repeat it (tmux
// repeats ASCII only); after an ASCII one wherever repeats are taken.
TEST(FrameEncoder, RepeatsAfterMultiByteGlyphsOnlyWhereTheyWork) {
  for (bool wide : {false, true}) {
    TermCaps caps = caps_with(ColourDepth::k24bit, true, true, false);
    caps.rep_wide = wide;
    Rig rig(caps);
    rig.s.clear(0x07);
    rig.s.cursor_visible = false;
    rig.frame();
    for (int col = 10; col < 70; ++col) rig.s.put(5, col, 0xC4, 0x1E);  // a rule of box drawing
    for (int col = 10; col < 70; ++col) rig.s.put(7, col, '-', 0x1E);
    rig.frame();
    EXPECT_EQ(rig.check(), "") << wide;
    const size_t ascii = rig.last.find("-\x1b[59b"), rule = rig.last.find("\u2500\x1b[59b");
    EXPECT_NE(ascii, std::string::npos) << wide;
    EXPECT_EQ(rule != std::string::npos, wide) << testing::PrintToString(rig.last);
  }
}

TEST(FrameEncoder, FinalScreenKeepsRowsDownToTheCursor) {
  VideoMemory s;
  s.clear(0x07);
  const char* text[] = {"first line", "", "third, in colour", "", ""};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; text[r][c]; ++c) s.put(r, c, static_cast<uint8_t>(text[r][c]), r == 2 ? 0x1E : 0x07);
  s.put(6, 0, 'x', 0x07);  // below the cursor: left out
  s.cursor_row = 4;
  s.cursor_col = 0;
  FrameEncoder enc(caps_for(ColourDepth::k24bit));
  std::string out = enc.final_screen(s);
  Vt vt(10, 80);
  vt.feed("\x1b[?7l" + out);
  EXPECT_EQ(vt.row_text(0, 12), "first line  ");
  EXPECT_EQ(vt.row_text(2, 17), "third, in colour ");
  EXPECT_EQ(vt.cell(2, 0).bg, static_cast<int>(kVgaPalette[1]));
  EXPECT_EQ(vt.cell(2, 0).fg, static_cast<int>(kVgaPalette[14]));
  // Trailing blank rows left out: the prompt comes right below the last written row.
  EXPECT_EQ(vt.cursor().row, 3);
  EXPECT_EQ(vt.cursor().col, 0);
  EXPECT_EQ(vt.row_text(6, 2), "  ");
  // Ends in the default colours, and blanks at row ends are not written.
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  EXPECT_EQ(out.find("colour   "), std::string::npos);
  VideoMemory empty;
  empty.cursor_row = 10;
  EXPECT_EQ(enc.final_screen(empty), "\x1b[0m");
}

TEST(Cp437, EveryByteHasItsGlyph) {
  EXPECT_EQ(cp437_glyph(0x00), " ");
  EXPECT_EQ(cp437_glyph(0xFF), " ");
  EXPECT_EQ(cp437_glyph(0x01), "\u263A");
  EXPECT_EQ(cp437_glyph(0x7F), "\u2302");
  EXPECT_EQ(cp437_glyph(0xB0), "\u2591");
  EXPECT_EQ(cp437_glyph(0xF9), "\u2219");
  EXPECT_EQ(cp437_glyph(0xFA), "\u00B7");
  EXPECT_EQ(cp437_to_utf8("A\xDB\x92"), "A\u2588\u00C6");
  for (int b = 0x80; b < 0xFF; ++b)
    EXPECT_EQ(cp437_from_unicode(decode_utf8(cp437_glyph(static_cast<uint8_t>(b)))), b);
}

TEST(Colours, NearestOf256) {
  // The 256-colour choice is the nearest: VGA grey AAAAAA is not the cube's AFAFAF's neighbour 7.
  EXPECT_EQ(nearest_256(0), 16);
  EXPECT_EQ(nearest_256(15), 231);
  EXPECT_EQ(nearest_256(1), 19);
}

}  // namespace
}  // namespace pc
