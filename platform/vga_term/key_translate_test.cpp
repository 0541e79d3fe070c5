// SDL key presses through the window's translation and the pack's own key decoder: each must
// arrive as the PC key a DOS program sees.
#include "platform/vga_term/key_translate.h"

#include <gtest/gtest.h>

#include "platform/keyboard/key_decoder.h"
#include "platform/keyboard/keyboard.h"

namespace qwin {
namespace {

// Each call uses a fresh decoder, so no half-read sequence carries over from one case to the next.
std::string dos_codes(const std::string& bytes) {
  pc::KeyDecoder d;
  std::vector<std::string> keys;
  d.feed(bytes, 1000000, keys);
  // A lone ESC could still be the start of a longer sequence, so the decoder may hold it back.
  // Flushing at its own deadline stands for the time running out with no more bytes, without a
  // real wait.
  if (d.pending()) d.flush(d.deadline_us(), keys);
  return pc::key::codes_text(keys);
}

constexpr uint16_t kNone = KMOD_NONE, kShift = KMOD_LSHIFT, kCtrl = KMOD_LCTRL, kAlt = KMOD_LALT,
                   kNum = KMOD_NUM;

// codes is the decimal text dos_codes must return: one number for a character, "0 n" for a key
// without one, so F1 is "0 59". what names the case in a failure.
struct Case {
  const char* what;
  SDL_Keycode key;
  uint16_t mods;
  const char* codes;
};

TEST(KeyTranslate, EveryPcKeyArrivesThroughTheDecoder) {
  const Case cases[] = {
      {"F1", SDLK_F1, kNone, "0 59"},
      {"Shift+F1", SDLK_F1, kShift, "0 84"},
      {"Ctrl+F2", SDLK_F2, kCtrl, "0 95"},
      {"Alt+F4", SDLK_F4, kAlt, "0 107"},
      {"F5", SDLK_F5, kNone, "0 63"},
      {"Shift+F8", SDLK_F8, kShift, "0 91"},
      {"Alt+F10", SDLK_F10, kAlt, "0 113"},
      {"F11", SDLK_F11, kNone, "0 133"},
      {"Ctrl+F12", SDLK_F12, kCtrl, "0 138"},
      {"arrows", SDLK_UP, kNone, "0 72"},
      {"Ctrl+Left", SDLK_LEFT, kCtrl, "0 115"},
      {"Alt+Down", SDLK_DOWN, kAlt, "0 160"},
      {"Home", SDLK_HOME, kNone, "0 71"},
      {"Ctrl+End", SDLK_END, kCtrl, "0 117"},
      {"PgUp", SDLK_PAGEUP, kNone, "0 73"},
      {"Ctrl+PgDn", SDLK_PAGEDOWN, kCtrl, "0 118"},
      {"Insert", SDLK_INSERT, kNone, "0 82"},
      {"Delete", SDLK_DELETE, kNone, "0 83"},
      {"Ctrl+Delete", SDLK_DELETE, kCtrl, "0 147"},
      {"keypad 5 with NumLock", SDLK_KP_5, kNum, "53"},
      {"keypad 0 with NumLock", SDLK_KP_0, kNum, "48"},
      {"keypad point with NumLock", SDLK_KP_PERIOD, kNum, "46"},
      {"Shift turns NumLock round", SDLK_KP_8, kNum | kShift, "0 72"},
      {"keypad 8 without NumLock", SDLK_KP_8, kNone, "0 72"},
      {"keypad 1 without NumLock", SDLK_KP_1, kNone, "0 79"},
      {"keypad 9 without NumLock", SDLK_KP_9, kNone, "0 73"},
      {"keypad 0 without NumLock", SDLK_KP_0, kNone, "0 82"},
      {"keypad point without NumLock", SDLK_KP_PERIOD, kNone, "0 83"},
      {"Ctrl+keypad 4", SDLK_KP_4, kCtrl, "0 115"},
      {"keypad operators", SDLK_KP_MULTIPLY, kNum, "42"},
      {"keypad plus", SDLK_KP_PLUS, kNone, "43"},
      {"keypad minus", SDLK_KP_MINUS, kNum, "45"},
      {"keypad slash", SDLK_KP_DIVIDE, kNone, "47"},
      {"keypad Enter", SDLK_KP_ENTER, kNum, "13"},
      {"Alt+A", SDLK_a, kAlt, "0 30"},
      {"Alt+Shift+A", SDLK_a, kAlt | kShift, "0 30"},
      {"Alt+X", SDLK_x, kAlt, "0 45"},
      {"Alt+1", SDLK_1, kAlt, "0 120"},
      {"Ctrl+A", SDLK_a, kCtrl, "1"},
      {"Ctrl+Z", SDLK_z, kCtrl, "26"},
      {"Esc alone", SDLK_ESCAPE, kNone, "27"},
      {"Enter", SDLK_RETURN, kNone, "13"},
      {"Ctrl+Enter", SDLK_RETURN, kCtrl, "10"},
      {"Backspace", SDLK_BACKSPACE, kNone, "8"},
      {"Tab", SDLK_TAB, kNone, "9"},
      {"Shift+Tab", SDLK_TAB, kShift, "0 15"},
  };
  // Shift+F1, for instance, has modifier 1 + 1 = 2 and goes out as ESC [1;2P, which must come back
  // as "0 84". Keypad 8 with NumLock and Shift is sent as the up arrow ESC [1;2A and must read
  // like the plain arrow, "0 72".
  for (const auto& c : cases) EXPECT_EQ(dos_codes(key_bytes(c.key, c.mods)), c.codes) << c.what;
}

// The empty result matters: SDL's text event delivers the same character, so bytes from both would
// type it twice.
TEST(KeyTranslate, TypingKeysLeaveTheirCharacterToTheTextEvent) {
  EXPECT_EQ(key_bytes(SDLK_a, kNone), "");
  EXPECT_EQ(key_bytes(SDLK_a, kShift | KMOD_CAPS), "");
  EXPECT_EQ(key_bytes(SDLK_SPACE, kNone), "");
  EXPECT_EQ(key_bytes(SDLK_q, KMOD_RALT | KMOD_MODE), "") << "AltGr types, it is no Alt";
  EXPECT_EQ(key_bytes(SDLK_LSHIFT, kShift), "");
  EXPECT_EQ(key_bytes(SDLK_NUMLOCKCLEAR, kNum), "");
  // Alt with the editing keys goes out as ESC + the key, as xterm sends it.
  EXPECT_EQ(key_bytes(SDLK_BACKSPACE, kAlt), "\x1b\x7f");
  EXPECT_EQ(key_bytes(SDLK_MINUS, kAlt), "\x1b-");
}

// key_bytes still returns ESC and CR for Alt+Enter, so a caller has to ask is_fullscreen_key first
// to keep the key from the program.
TEST(KeyTranslate, AltEnterIsFullScreenNotAKey) {
  EXPECT_TRUE(is_fullscreen_key(SDLK_RETURN, kAlt));
  EXPECT_TRUE(is_fullscreen_key(SDLK_KP_ENTER, KMOD_RALT));
  EXPECT_FALSE(is_fullscreen_key(SDLK_RETURN, kNone));
  EXPECT_FALSE(is_fullscreen_key(SDLK_RETURN, KMOD_RALT | KMOD_MODE));
}

TEST(KeyTranslate, TextKeepsWhatCodePage437Has) {
  // text_bytes passes the UTF-8 on unchanged; the code page 437 numbers come out of the decoder.
  EXPECT_EQ(dos_codes(text_bytes("a\xc3\xa9\xe2\x96\x91")), "97 130 176");  // a é ░
  EXPECT_EQ(text_bytes("\xe2\x82\xac"), "") << "the euro sign has no PC glyph";
  EXPECT_EQ(text_bytes("x\x01y\x7f"), "xy") << "control bytes are keys, not text";
  // The stray continuation byte and the cut-off sequence are skipped a byte at a time, so the z
  // between them survives.
  EXPECT_EQ(text_bytes("\xa9z\xe2\x96"), "z") << "broken UTF-8 is dropped";
}

}  // namespace
}  // namespace qwin
