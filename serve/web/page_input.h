#pragma once
// What the page sends, turned into the bytes the program reads: key presses go through the
// window's key translation (the page names the key as the browser does), typed text through
// its text rule. A message that is not one of these is refused: the session ends.
//
// Page to server, first byte the kind:
//   1 key:  modifiers (1 Shift, 2 Ctrl, 4 Alt, 8 NumLock, 16 AltGr), the length of the
//           browser's key code name, that name ("Numpad4", "KeyA"), then the browser's key
//           value ("ArrowUp", "F1", "a").
//   2 text: UTF-8 text typed (the hidden text field, composed characters).
#include <optional>
#include <string>
#include <string_view>

namespace serve::web {

enum PageMessage : uint8_t { kKey = 1, kText = 2 };
enum PageModifier : uint8_t { kShift = 1, kCtrl = 2, kAlt = 4, kNumLock = 8, kAltGr = 16 };

// Longest message a page sends: a pasted text of a few lines at most.
constexpr size_t kMaxPageMessage = 4096;

// The program's bytes for one message ("" for a key that sends nothing), or nothing when
// the message is cut short, unknown or not UTF-8 where it must be.
std::optional<std::string> program_bytes(std::string_view message);

}  // namespace serve::web
