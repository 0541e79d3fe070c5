#include "serve/web/page_input.h"

#include <SDL2/SDL_keycode.h>

#include <utility>

#include "platform/cp437/cp437.h"
#include "platform/vga_term/key_translate.h"

namespace serve::web {

namespace {

// The length of the UTF-8 character at s[i] (ASCII included), 0 where none starts.
size_t char_length(std::string_view s, size_t i) {
  if (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) return 1;
  return pc::utf8_char_at(s, i).length;
}

bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = char_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// The browser's names of the keys that type no character, by their key value.
SDL_Keycode named_key(std::string_view key) {
  static const std::pair<std::string_view, SDL_Keycode> kNames[] = {
      {"ArrowUp", SDLK_UP},
      {"ArrowDown", SDLK_DOWN},
      {"ArrowLeft", SDLK_LEFT},
      {"ArrowRight", SDLK_RIGHT},
      {"Home", SDLK_HOME},
      {"End", SDLK_END},
      {"PageUp", SDLK_PAGEUP},
      {"PageDown", SDLK_PAGEDOWN},
      {"Insert", SDLK_INSERT},
      {"Delete", SDLK_DELETE},
      {"Escape", SDLK_ESCAPE},
      {"Enter", SDLK_RETURN},
      {"Backspace", SDLK_BACKSPACE},
      {"Tab", SDLK_TAB},
      {"F1", SDLK_F1},
      {"F2", SDLK_F2},
      {"F3", SDLK_F3},
      {"F4", SDLK_F4},
      {"F5", SDLK_F5},
      {"F6", SDLK_F6},
      {"F7", SDLK_F7},
      {"F8", SDLK_F8},
      {"F9", SDLK_F9},
      {"F10", SDLK_F10},
      {"F11", SDLK_F11},
      {"F12", SDLK_F12},
  };
  for (const auto& [name, k] : kNames)
    if (name == key) return k;
  return SDLK_UNKNOWN;
}

// The keypad by its key code name: the same key whether NumLock makes it a digit or an arrow.
SDL_Keycode keypad_key(std::string_view code) {
  static const std::pair<std::string_view, SDL_Keycode> kPad[] = {
      {"Numpad0", SDLK_KP_0},
      {"Numpad1", SDLK_KP_1},
      {"Numpad2", SDLK_KP_2},
      {"Numpad3", SDLK_KP_3},
      {"Numpad4", SDLK_KP_4},
      {"Numpad5", SDLK_KP_5},
      {"Numpad6", SDLK_KP_6},
      {"Numpad7", SDLK_KP_7},
      {"Numpad8", SDLK_KP_8},
      {"Numpad9", SDLK_KP_9},
      {"NumpadDecimal", SDLK_KP_PERIOD},
      {"NumpadEnter", SDLK_KP_ENTER},
      {"NumpadAdd", SDLK_KP_PLUS},
      {"NumpadSubtract", SDLK_KP_MINUS},
      {"NumpadMultiply", SDLK_KP_MULTIPLY},
      {"NumpadDivide", SDLK_KP_DIVIDE},
  };
  for (const auto& [name, k] : kPad)
    if (name == code) return k;
  return SDLK_UNKNOWN;
}

// The unshifted character of a key of the main block, by its key code name: Ctrl and Alt
// combinations on a layout whose keys type no ASCII letters.
SDL_Keycode main_block_key(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<SDL_Keycode>(code[3] - 'A' + 'a');
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') return code[5];
  static const std::pair<std::string_view, char> kPunctuation[] = {
      {"Minus", '-'},      {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'},
      {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''},      {"Comma", ','},
      {"Period", '.'},     {"Slash", '/'},     {"Backquote", '`'},   {"Space", ' '},
  };
  for (const auto& [name, c] : kPunctuation)
    if (name == code) return c;
  return SDLK_UNKNOWN;
}

uint16_t sdl_mods(uint8_t m) {
  uint16_t out = 0;
  if (m & kShift) out |= KMOD_LSHIFT;
  if (m & kCtrl) out |= KMOD_LCTRL;
  if (m & kAlt) out |= KMOD_LALT;
  if (m & kNumLock) out |= KMOD_NUM;
  if (m & kAltGr) out |= KMOD_MODE;
  return static_cast<uint16_t>(out);
}

std::optional<std::string> key_message(std::string_view body) {
  if (body.size() < 2) return std::nullopt;
  const auto mods = static_cast<uint8_t>(body[0]);
  const auto code_length = static_cast<uint8_t>(body[1]);
  if (mods & ~(kShift | kCtrl | kAlt | kNumLock | kAltGr) || body.size() < 2u + code_length)
    return std::nullopt;
  const std::string_view code = body.substr(2, code_length), key = body.substr(2 + code_length);
  if (!valid_utf8(code) || !valid_utf8(key) || key.empty()) return std::nullopt;

  const uint16_t m = sdl_mods(mods);
  const bool combined = (mods & (kCtrl | kAlt)) && !(mods & kAltGr);
  SDL_Keycode k = keypad_key(code);
  if (k == SDLK_UNKNOWN) k = named_key(key);
  if (k == SDLK_UNKNOWN && combined && key.size() == 1 && key[0] > ' ' && key[0] < 0x7F)
    k = key[0] >= 'A' && key[0] <= 'Z' ? key[0] - 'A' + 'a' : key[0];
  if (k == SDLK_UNKNOWN && combined) k = main_block_key(code);
  if (k != SDLK_UNKNOWN) {
    std::string bytes = qwin::key_bytes(k, m);
    if (!bytes.empty() || combined) return bytes;
  }
  // A key that types its character: the character, as the window takes typed text. The
  // names of keys that type nothing (Shift, Dead, Unidentified) are longer than one.
  if (char_length(key, 0) != key.size()) return std::string();
  return qwin::text_bytes(std::string(key).c_str());
}

}  // namespace

std::optional<std::string> program_bytes(std::string_view message) {
  if (message.empty() || message.size() > kMaxPageMessage) return std::nullopt;
  const std::string_view body = message.substr(1);
  switch (static_cast<uint8_t>(message[0])) {
    case kKey: return key_message(body);
    case kText:
      if (!valid_utf8(body) || body.find('\0') != std::string_view::npos) return std::nullopt;
      return qwin::text_bytes(std::string(body).c_str());
    default: return std::nullopt;
  }
}

}  // namespace serve::web
