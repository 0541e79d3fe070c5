// The page's messages as the program's bytes, and the messages that end a session.
#include "serve/web/page_input.h"

#include <gtest/gtest.h>

namespace serve::web {
namespace {

// The value has no length of its own and runs to the message's end, so the code's length byte
// alone marks the border: key(kAlt, "KeyX", "x") gives the bytes 1, 4, 4, then KeyXx. That length
// is one byte, so a code name must stay within 255 characters.
std::string key(uint8_t mods, const std::string& code, const std::string& value) {
  return std::string{static_cast<char>(kKey), static_cast<char>(mods), static_cast<char>(code.size())} +
         code + value;
}
std::string text(const std::string& t) { return std::string(1, static_cast<char>(kText)) + t; }

// The Alt rows pin where the letter comes from: the value when it is a plain Latin letter (KeyQ
// with "a" sends a), the code name when it is not (KeyF with a Cyrillic value sends f).
TEST(PageInput, KeysAsTheKeyDecoderReadsThem) {
  struct Case {
    const char* what;
    // Empty bytes mean an accepted message that types nothing, which is not a refusal. Literals
    // such as "\x1b" "a" are split because a hex escape would take the letter as another digit.
    std::string message, bytes;
  } cases[] = {
      {"arrow", key(0, "ArrowUp", "ArrowUp"), "\x1b[A"},
      {"F1", key(0, "F1", "F1"), "\x1bOP"},
      {"F12", key(0, "F12", "F12"), "\x1b[24~"},
      {"Shift+F3", key(kShift, "F3", "F3"), "\x1b[1;2R"},
      {"Enter", key(0, "Enter", "Enter"), "\r"},
      {"Escape", key(0, "Escape", "Escape"), "\x1b"},
      {"Backspace", key(0, "Backspace", "Backspace"), "\x7f"},
      {"page down", key(0, "PageDown", "PageDown"), "\x1b[6~"},
      {"a letter types itself", key(0, "KeyA", "a"), "a"},
      {"Shift makes it a capital", key(kShift, "KeyA", "A"), "A"},
      {"a space", key(0, "Space", " "), " "},
      {"Alt+letter", key(kAlt, "KeyX", "x"), "\x1bx"},
      {"Alt+letter by the key's letter, not its place", key(kAlt, "KeyQ", "a"),
       "\x1b"
       "a"},
      {"Alt+letter on a layout of other letters", key(kAlt, "KeyF", "\xd0\xb0"),
       "\x1b"
       "f"},
      {"Ctrl+letter", key(kCtrl, "KeyC", "c"), "\x03"},
      {"Ctrl+[ is Esc", key(kCtrl, "BracketLeft", "["), "\x1b"},
      {"AltGr types a character", key(kCtrl | kAlt | kAltGr, "KeyE", "\xe2\x82\xac"), ""},
      {"AltGr types a PC character", key(kAltGr, "Digit2", "@"), "@"},
      {"keypad digit with NumLock", key(kNumLock, "Numpad4", "4"), "4"},
      {"keypad arrow without it", key(0, "Numpad4", "ArrowLeft"), "\x1b[D"},
      {"keypad Enter", key(kNumLock, "NumpadEnter", "Enter"), "\x1bOM"},
      {"keypad plus", key(kNumLock, "NumpadAdd", "+"), "\x1bOk"},
      {"a key from the touch row names no code", key(0, "", "PageUp"), "\x1b[5~"},
      {"a modifier alone sends nothing", key(kShift, "ShiftLeft", "Shift"), ""},
      {"a dead key sends nothing", key(0, "BracketLeft", "Dead"), ""},
      {"typed text in code page 437", text("h\xc3\xa9!"), "h\xc3\xa9!"},
      {"typed text without what the PC lacks",
       text("\xe2\x82\xac"
            "a\x01"),
       "a"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> got = program_bytes(c.message);
    // Stops the test at a refused message, since reading *got from an empty optional is undefined.
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, c.bytes) << c.what;
  }
}

TEST(PageInput, CutShortOrHostileMessagesAreRefused) {
  struct Case {
    const char* what;
    // The row cut short inside its code announces 20 bytes of name and brings 5. The NUL row
    // passes its length, 3, because the string would otherwise end at the NUL. The longest row is
    // one byte over the limit: 4096 letters and the kind byte make 4097.
    std::string message;
  } cases[] = {
      {"empty", ""},
      {"unknown kind",
       "\x09"
       "abc"},
      {"key without its fields", std::string(1, kKey)},
      {"key cut short inside its code", std::string{kKey, 0, 20} + "Arrow"},
      {"key without a value", key(0, "KeyA", "")},
      {"key with unknown modifiers", key(0x80, "KeyA", "a")},
      {"key value not UTF-8", key(0, "KeyA", "\xff")},
      {"text not UTF-8", text("a\xc3")},
      {"text with a NUL", text(std::string("a\0b", 3))},
      {"too long", text(std::string(kMaxPageMessage, 'a'))},
  };
  for (const auto& c : cases) EXPECT_FALSE(program_bytes(c.message).has_value()) << c.what;
}

}  // namespace
}  // namespace serve::web
