#pragma once
// SDL's key events as the bytes an xterm sends (application keypad mode), which the pack's
// key decoder turns into PC keys. Keys that type a character leave it to SDL's text event.
#include <SDL2/SDL_keycode.h>

#include <cstdint>
#include <string>

namespace qwin {

// The bytes of a key press with the modifiers (KMOD_*, NumLock included); "" when the key
// sends nothing itself (a printable key without Ctrl or Alt, a modifier alone).
std::string key_bytes(SDL_Keycode key, uint16_t mods);

// Typed text (UTF-8) as sent to the program: the characters that code page 437 has.
std::string text_bytes(const char* utf8);

// Alt+Enter switches full screen; it never reaches the program.
bool is_fullscreen_key(SDL_Keycode key, uint16_t mods);

}  // namespace qwin
