#include "glint/menu_picture.h"

#include <string_view>

namespace glint {
namespace {

using Picture = std::array<uint8_t, 4000>;

// The logo in a legend that keeps it readable here: '#' full block, '^' upper half,
// '_' lower half.
constexpr std::string_view kLogo[6] = {
    "             _######_   ###         #######  ###_   ###  ##########             ",
    "            ###    ^^^  ###           ###    #####_ ###      ##                 ",
    "            ###  _____  ###           ###    ### ^#####      ##                 ",
    "            ###  ^^###  ###           ###    ###   ^###      ##                 ",
    "            ^##____###  ###______   __###__  ###    ###      ##                 ",
    "              ^^^^^^^   ^^^^^^^^^   ^^^^^^^  ^^^    ^^^      ^^                 ",
};
constexpr uint8_t kLogoAttr[6] = {0x0F, 0x0F, 0x0B, 0x0B, 0x03, 0x09};

constexpr uint8_t kFull = 0xDB, kUpper = 0xDF, kLower = 0xDC, kLeftHalf = 0xDD, kRightHalf = 0xDE;
constexpr uint8_t kDot = 0xF9, kShade = 0xB0, kUpArrow = 0x18, kDownArrow = 0x19;

// 1-based row and column, as the layout is described.
constexpr void put(Picture& p, int row, int col, uint8_t ch, uint8_t attr) {
  int o = ((row - 1) * 80 + (col - 1)) * 2;
  p[o] = ch;
  p[o + 1] = attr;
}

constexpr void text(Picture& p, int row, int col, std::string_view s, uint8_t attr) {
  for (char c : s) put(p, row, col++, static_cast<uint8_t>(c), attr);
}

constexpr void centred(Picture& p, int row, std::string_view s, uint8_t attr) {
  text(p, row, 1 + (80 - static_cast<int>(s.size())) / 2, s, attr);
}

// A list box: half-block edges hugging the blank cells inside.
constexpr void box(Picture& p, int left, int right, uint8_t attr) {
  for (int c = left; c <= right; ++c) {
    put(p, 11, c, kLower, attr);
    put(p, 22, c, kUpper, attr);
  }
  for (int r = 12; r <= 21; ++r) {
    put(p, r, left, kRightHalf, attr);
    put(p, r, right, kLeftHalf, attr);
  }
}

constexpr Picture build() {
  Picture p{};
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) put(p, r, c, ' ', 0x07);

  // Logo between two thin rules.
  for (int c = 5; c <= 76; ++c) {
    put(p, 1, c, kLower, c % 2 ? 0x01 : 0x09);
    put(p, 8, c, kUpper, c % 2 ? 0x01 : 0x09);
  }
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 80; ++c) {
      char g = kLogo[r][c];
      uint8_t ch = g == '#' ? kFull : g == '^' ? kUpper : g == '_' ? kLower : ' ';
      put(p, r + 2, c + 1, ch, ch == ' ' ? 0x07 : kLogoAttr[r]);
    }
  }

  // The frame around the list area, with its title bar on row 10.
  for (int c = 12; c <= 69; ++c) {
    put(p, 9, c, kLower, 0x07);
    put(p, 10, c, ' ', 0x7F);
    put(p, 23, c, kUpper, 0x07);
  }
  for (int r = 11; r <= 22; ++r) {
    put(p, r, 12, kFull, 0x07);
    put(p, r, 69, kFull, 0x07);
  }
  put(p, 10, 14, kDot, 0x7F);
  put(p, 10, 67, kDot, 0x7F);
  text(p, 10, 17, "File", 0x7F);
  text(p, 10, 31, "Description", 0x7F);

  box(p, 16, 29, 0x0F);
  box(p, 31, 65, 0x08);

  // A scroll track between the arrows.
  put(p, 12, 67, kUpArrow, 0x7F);
  for (int r = 13; r <= 20; ++r) put(p, r, 67, kShade, 0x08);
  put(p, 21, 67, kDownArrow, 0x7F);

  // Credits.
  centred(p, 24, "GLINT 1.0 - the ANSI viewer of the [Q] info pack", 0x0B);
  text(p, 24, 17, "GLINT 1.0", 0x0F);
  centred(p, 25, "written by the qpack crew, 2026", 0x03);
  text(p, 25, 40, "qpack crew", 0x0E);
  return p;
}

}  // namespace

constinit const std::array<uint8_t, 4000> menu_picture = build();

}  // namespace glint
