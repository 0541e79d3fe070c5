// Code page 437 on the wire (BBS terminals): the same frames as in UTF-8, glyph for glyph and
// colour for colour, with every glyph one byte and no byte that such a terminal acts on.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>

#include "platform/cp437/cp437.h"
#include "platform/screen/video_memory.h"
#include "platform/terminal/frame_encoder.h"

namespace pc {
namespace {

// libvterm stands in for the terminal. It reads UTF-8, so the code page 437 stream is handed
// over with each glyph byte as a private-use character (U+E000 + byte); escape sequences and
// the moves the encoder makes (BS, LF, CR) pass as they are.
std::string as_vterm_input(const std::string& wire, std::string* bad) {
  std::string out;
  for (size_t i = 0; i < wire.size(); ++i) {
    auto b = static_cast<unsigned char>(wire[i]);
    if (b == 0x1B) {
      size_t j = i + 1;
      if (j < wire.size() && wire[j] == '[') {
        ++j;
        while (j < wire.size() && (wire[j] < 0x40 || wire[j] > 0x7E)) ++j;
      }
      out.append(wire, i, j + 1 - i);
      i = j;
    } else if (b == 0x08 || b == 0x0A || b == 0x0D) {
      out += static_cast<char>(b);
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      if (b == 0x00 || b == 0x07 || b == 0x09 || b == 0x0C || b == 0x7F) *bad += std::to_string(b) + " ";
      char32_t u = 0xE000 + b;
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

struct Screen {
  Screen() : vt(vterm_new(25, 80)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Screen() { vterm_free(vt); }
  void feed(const std::string& s) {
    vterm_input_write(vt, s.data(), s.size());
    vterm_screen_flush_damage(screen);
  }
  VTermScreenCell cell(int r, int c) const {
    VTermScreenCell x;
    vterm_screen_get_cell(screen, VTermPos{r, c}, &x);
    return x;
  }
  VTerm* vt;
  VTermScreen* screen;
};

bool same_colour(const VTermColor& a, const VTermColor& b) {
  if (VTERM_COLOR_IS_INDEXED(&a) != VTERM_COLOR_IS_INDEXED(&b)) return false;
  if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

// Encodes the frames both ways and compares the two terminals cell by cell.
void ExpectSameAsUtf8(const std::vector<VideoMemory>& frames) {
  TermCaps utf8;
  utf8.depth = ColourDepth::k16;
  utf8.alt_screen = false;
  TermCaps bbs = utf8;
  bbs.cp437 = true;
  FrameEncoder a(utf8), b(bbs);
  Screen ta, tb;
  for (size_t f = 0; f < frames.size(); ++f) {
    std::string ua, ub, bad;
    a.encode(frames[f], true, ua);
    b.encode(frames[f], true, ub);
    ta.feed(ua);
    tb.feed(as_vterm_input(ub, &bad));
    EXPECT_EQ(bad, "") << "frame " << f << ": bytes a BBS terminal acts on";
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        VTermScreenCell x = ta.cell(r, c), y = tb.cell(r, c);
        char32_t want = x.chars[0] ? x.chars[0] : U' ';
        int byte = cp437_from_glyph(want);
        ASSERT_GE(byte, 0) << r << "," << c;
        char32_t wire = static_cast<unsigned char>(cp437_wire_byte(static_cast<uint8_t>(byte))[0]);
        char32_t want_wire = wire >= 0x20 && wire < 0x7F ? wire : 0xE000 + wire;
        char32_t got = y.chars[0] ? y.chars[0] : U' ';
        ASSERT_EQ(got, want_wire) << "frame " << f << " cell " << r << "," << c;
        ASSERT_TRUE(same_colour(x.fg, y.fg) && same_colour(x.bg, y.bg))
            << "frame " << f << " cell " << r << "," << c;
      }
  }
}

TEST(Cp437Wire, EveryGlyphIsOneByteAndTheControlsALookAlike) {
  for (int b = 0; b < 256; ++b) {
    std::string_view w = cp437_wire_byte(static_cast<uint8_t>(b));
    ASSERT_EQ(w.size(), 1u);
    auto o = static_cast<unsigned char>(w[0]);
    bool acted_on = o == 0x00 || o == 0x07 || o == 0x08 || o == 0x09 || o == 0x0A || o == 0x0C || o == 0x0D ||
                    o == 0x1B || o == 0x7F;
    EXPECT_FALSE(acted_on) << b;
    bool control = b < 0x20 || b == 0x7F;
    if (!control) {
      EXPECT_EQ(o, b);
    }
  }
}

TEST(Cp437Wire, FramesShowAsInUtf8) {
  std::vector<VideoMemory> frames(4);
  // Every byte in many attributes, then random changes on top.
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      frames[0].put(r, c, static_cast<uint8_t>(r * 80 + c), static_cast<uint8_t>((r * 80 + c) * 7 & 0x7F));
  std::mt19937 rng(7);
  for (size_t f = 1; f < frames.size(); ++f) {
    frames[f] = frames[f - 1];
    for (int n = 0; n < 300; ++n)
      frames[f].put(static_cast<int>(rng() % 25), static_cast<int>(rng() % 80), static_cast<uint8_t>(rng()),
                    static_cast<uint8_t>(rng() & 0x7F));
  }
  ExpectSameAsUtf8(frames);
}

}  // namespace
}  // namespace pc
