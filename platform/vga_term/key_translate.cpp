#include "platform/vga_term/key_translate.h"

#include "platform/cp437/cp437.h"

namespace qwin {

namespace {

// AltGr (reported as Mode) types characters; only a plain Alt makes Alt+key.
bool alt_held(uint16_t mods) { return (mods & KMOD_ALT) && !(mods & KMOD_MODE); }

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 (1 = none).
int modifier(uint16_t mods) {
  return 1 + ((mods & KMOD_SHIFT) ? 1 : 0) + (alt_held(mods) ? 2 : 0) + ((mods & KMOD_CTRL) ? 4 : 0);
}

// CSI n ~ keys (Insert, Delete, pages, F5-F12).
std::string tilde(int n, int mod) {
  std::string s = "\x1b[" + std::to_string(n);
  if (mod > 1) s += ";" + std::to_string(mod);
  return s + "~";
}

// Keys ending in a letter: CSI x plain, CSI 1;m x modified; F1-F4 are SS3 x plain.
std::string lettered(char final, int mod, bool ss3_plain) {
  if (mod > 1) return "\x1b[1;" + std::to_string(mod) + final;
  return std::string(ss3_plain ? "\x1bO" : "\x1b[") + final;
}

// The keypad without NumLock: the editing and cursor keys it doubles as.
SDL_Keycode keypad_as_editing(SDL_Keycode key) {
  switch (key) {
    case SDLK_KP_0: return SDLK_INSERT;
    case SDLK_KP_PERIOD: return SDLK_DELETE;
    case SDLK_KP_1: return SDLK_END;
    case SDLK_KP_2: return SDLK_DOWN;
    case SDLK_KP_3: return SDLK_PAGEDOWN;
    case SDLK_KP_4: return SDLK_LEFT;
    case SDLK_KP_6: return SDLK_RIGHT;
    case SDLK_KP_7: return SDLK_HOME;
    case SDLK_KP_8: return SDLK_UP;
    case SDLK_KP_9: return SDLK_PAGEUP;
    default: return key;
  }
}

}  // namespace

std::string key_bytes(SDL_Keycode key, uint16_t mods) {
  const int mod = modifier(mods);
  const bool ctrl = mods & KMOD_CTRL, alt = alt_held(mods), shift = mods & KMOD_SHIFT;
  const std::string esc = alt ? "\x1b" : "";

  // The keypad: digits while NumLock is on (Shift turns it round, as on a PC), else the
  // editing keys; its operators and Enter in application mode.
  if ((key >= SDLK_KP_1 && key <= SDLK_KP_0) || key == SDLK_KP_PERIOD) {
    bool digits = ((mods & KMOD_NUM) != 0) != shift;
    if (digits) {
      if (key == SDLK_KP_PERIOD) return ".";
      return std::string(1, key == SDLK_KP_0 ? '0' : static_cast<char>('1' + (key - SDLK_KP_1)));
    }
    if (key == SDLK_KP_5) return lettered('E', mod, false);
    key = keypad_as_editing(key);
  }
  switch (key) {
    case SDLK_KP_DIVIDE: return "\x1bOo";
    case SDLK_KP_MULTIPLY: return "\x1bOj";
    case SDLK_KP_MINUS: return "\x1bOm";
    case SDLK_KP_PLUS: return "\x1bOk";
    case SDLK_KP_ENTER: return ctrl ? "\n" : "\x1bOM";
    case SDLK_UP: return lettered('A', mod, false);
    case SDLK_DOWN: return lettered('B', mod, false);
    case SDLK_RIGHT: return lettered('C', mod, false);
    case SDLK_LEFT: return lettered('D', mod, false);
    case SDLK_HOME: return lettered('H', mod, false);
    case SDLK_END: return lettered('F', mod, false);
    case SDLK_F1: return lettered('P', mod, true);
    case SDLK_F2: return lettered('Q', mod, true);
    case SDLK_F3: return lettered('R', mod, true);
    case SDLK_F4: return lettered('S', mod, true);
    case SDLK_F5: return tilde(15, mod);
    case SDLK_F6: return tilde(17, mod);
    case SDLK_F7: return tilde(18, mod);
    case SDLK_F8: return tilde(19, mod);
    case SDLK_F9: return tilde(20, mod);
    case SDLK_F10: return tilde(21, mod);
    case SDLK_F11: return tilde(23, mod);
    case SDLK_F12: return tilde(24, mod);
    case SDLK_INSERT: return tilde(2, mod);
    case SDLK_DELETE: return tilde(3, mod);
    case SDLK_PAGEUP: return tilde(5, mod);
    case SDLK_PAGEDOWN: return tilde(6, mod);
    case SDLK_ESCAPE: return "\x1b";
    case SDLK_RETURN: return esc + (ctrl ? "\n" : "\r");
    case SDLK_BACKSPACE: return esc + "\x7f";
    case SDLK_TAB: return shift && !alt ? "\x1b[Z" : esc + "\t";
    default: break;
  }
  if (key >= SDLK_a && key <= SDLK_z) {
    if (ctrl) return esc + std::string(1, static_cast<char>(key - SDLK_a + 1));
    if (alt) return esc + static_cast<char>(shift ? key - 'a' + 'A' : key);
    return {};
  }
  if (key == SDLK_SPACE && (ctrl || alt)) return esc + " ";
  if (ctrl) {
    // The control codes of the punctuation keys, as a PC keyboard makes them.
    switch (key) {
      case SDLK_LEFTBRACKET: return esc + "\x1b";
      case SDLK_BACKSLASH: return esc + "\x1c";
      case SDLK_RIGHTBRACKET: return esc + "\x1d";
      case SDLK_6: return esc + "\x1e";
      case SDLK_MINUS: return esc + "\x1f";
      case SDLK_2: return esc + std::string(1, '\0');
      default: break;
    }
  }
  if (alt && key > ' ' && key < 0x7F) return esc + static_cast<char>(key);
  return {};
}

std::string text_bytes(const char* utf8) {
  std::string out;
  const std::string_view s(utf8);
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {  // control bytes are keys, not text
      if (c >= 0x20 && c != 0x7F) out += s[i];
      ++i;
      continue;
    }
    pc::Utf8Char u = pc::utf8_char_at(s, i);
    if (u.length == 0) {  // broken UTF-8
      ++i;
      continue;
    }
    if (pc::cp437_from_unicode(u.code) >= 0) out.append(s.substr(i, u.length));
    i += u.length;
  }
  return out;
}

bool is_fullscreen_key(SDL_Keycode key, uint16_t mods) {
  return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt_held(mods);
}

}  // namespace qwin
