#pragma once
// A 60000-byte ANSI screen as art files are drawn: block characters, a colour change every
// few cells, cursor moves over blank stretches, rows ended by line feeds. A marker row comes
// 24th so that the first window of a view ends with it.
#include <cstdint>
#include <random>
#include <string>

namespace glint_bench {

constexpr const char* kFrameMarker = "FRAME-END-MARK";

// rgb: each colour also set in 24 bits (ESC[1;r;g;bt foreground, ESC[0;r;g;bt background),
// a shade off the palette colour, so the same picture is 24-bit art.
inline std::string art_screen(size_t bytes, bool crlf, bool rgb = false) {
  // The terminal's colour order: 0 black, 1 red, 2 green, 3 yellow (brown), 4 blue ...
  static constexpr uint32_t kAnsiRgb[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                            0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                            0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
  auto shade = [](bool fg, uint32_t c) {
    c ^= 0x010101;
    return "\x1b[" + std::string(fg ? "1;" : "0;") + std::to_string(c >> 16) + ";" +
           std::to_string((c >> 8) & 0xFF) + ";" + std::to_string(c & 0xFF) + "t";
  };
  std::mt19937 rng(1996);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const uint8_t glyphs[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xFE, 0x20};
  const std::string eol = crlf ? "\r\n" : "\n";
  std::string s = "\x1b[0m\x1b[2J";
  for (int row = 0; s.size() < bytes; ++row) {
    std::string line;
    if (row == 23) {
      line = std::string("\x1b[0;37m") + kFrameMarker;
    } else {
      for (int col = 0; col < 76;) {
        if (pick(8) == 0) {
          int skip = 1 + pick(3);
          line += "\x1b[" + std::to_string(skip) + "C";
          col += skip;
          continue;
        }
        int bold = pick(2), fg = pick(8), bg = pick(8);
        line += "\x1b[" + std::to_string(bold) + ";" + std::to_string(30 + fg) + ";" +
                std::to_string(40 + bg) + "m";
        if (rgb) line += shade(true, kAnsiRgb[fg + 8 * bold]) + shade(false, kAnsiRgb[bg]);
        int run = 1 + pick(5);
        uint8_t g = glyphs[pick(10)];
        for (int i = 0; i < run && col < 76; ++i, ++col) line += static_cast<char>(g);
      }
    }
    s += line + "\x1b[0m" + eol;
  }
  s.resize(bytes);
  return s;
}

}  // namespace glint_bench
