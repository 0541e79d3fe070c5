// Line input: the fixed-width field editor and the append-only form field.
#include "screenlib/console.h"

namespace screenlib {

namespace {
using pc::ascii::kBackspace, pc::ascii::kEnter, pc::ascii::kEsc;
using pc::scan::kHome, pc::scan::kLeft, pc::scan::kRight, pc::scan::kEnd, pc::scan::kDel;
// The cell a form field's Backspace frees shows a dark grey middle dot.
constexpr char kFreedCell[] = "\xFA";
}  // namespace

// Edits field in place and keeps its size on entry as the fixed width. Enter returns the text
// without trailing blanks; Esc returns an empty string but leaves the edits in field. Keep row at
// 23 or less: from row 24 on, the WriteLine of each redraw scrolls the text area.
std::string Console::EditField(std::string& field, int row, int col, int fg, int bg) {
  m_.boundary();
  const size_t width = field.size();
  size_t pos = 0;
  SetColor(fg, bg);
  auto removeAt = [&](size_t at) {
    field.erase(at, 1);
    field.push_back(' ');
  };
  for (;;) {
    SetCursor(row, col);
    ShowCursor(0);
    WriteLine(field);
    // WriteLine has moved the cursor to the next row, so it is put back. pos may equal width, one
    // cell past the field.
    SetCursor(row, col + static_cast<int>(pos));
    ShowCursor(1);
    std::string k;
    while (k.empty()) k = ReadKey();
    uint8_t c = static_cast<uint8_t>(k[0]);
    if (k.size() == 1) {
      if (c == kEnter) {
        size_t end = field.find_last_not_of(' ');
        return end == std::string::npos ? std::string() : field.substr(0, end + 1);
      }
      if (c == kEsc) return std::string();
      if (c == kBackspace) {
        if (pos > 0) removeAt(--pos);
        continue;
      }
      // Typing into the first cell starts a fresh entry.
      if (pos == 0) field.assign(width, ' ');
      // Typing replaces the character under the cursor and never inserts; at the width it is
      // dropped.
      if (pos < width) field[pos++] = static_cast<char>(c);
      continue;
    }
    switch (static_cast<uint8_t>(k[1])) {
      case kDel:
        if (pos < width) removeAt(pos);
        break;
      case kRight:
        if (pos < width) ++pos;
        break;
      case kLeft:
        if (pos > 0) --pos;
        break;
      case kEnd: {
        size_t end = field.find_last_not_of(' ');
        pos = end == std::string::npos ? 0 : end + 1;
        break;
      }
      case kHome: pos = 0; break;
      default: break;
    }
  }
}

// Leaves the entry in formText, which starts empty on each call; Enter is the one way out.
void Console::ReadFormField() {
  m_.boundary();
  SetColor(9, 0);
  formText.clear();
  auto shown = [&] { return formMasked != 0 ? std::string(formText.size(), '*') : formText; };
  SetCursor(formRow, formCol);
  ShowCursor(1);
  for (;;) {
    std::string k = ReadKey();
    // Runs after each poll, before the key is looked at, so it also runs when no key came and for
    // the final Enter.
    if (formIdle) formIdle();
    if (k.empty()) continue;
    uint8_t c = static_cast<uint8_t>(k[0]);
    // Extended keys start with 0; 123 and up are not taken either.
    if (c < 8 || c > 122) continue;
    if (c == kBackspace) {
      if (formText.empty()) continue;
      formText.pop_back();
      SetCursor(formRow, formCol);
      ShowCursor(1);
      // The text is one shorter now, so writing it leaves the cursor on the freed cell, where the
      // dot goes.
      WriteText(shown());
      SetColor(8, 0);
      WriteLine(kFreedCell);
      SetColor(9, 0);
      SetCursor(formRow, formCol);
      ShowCursor(1);
      // WriteLine took the cursor to the next row; writing the text again brings it back to the
      // end of the entry.
      WriteText(shown());
      continue;
    }
    if (c == kEnter) {
      SetColor(1, 0);
      SetCursor(formRow, formCol);
      WriteLine(shown());
      return;
    }
    if (static_cast<int>(formText.size()) < formMax) formText.push_back(static_cast<char>(c));
    SetCursor(formRow, formCol);
    WriteText(shown());
  }
}

}  // namespace screenlib
