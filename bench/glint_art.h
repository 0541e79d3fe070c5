#pragma once
// A 60000-byte ANSI screen as art files are drawn: block characters, a colour change every
// few cells, cursor moves over blank stretches, rows ended by line feeds. A marker row comes
// 24th so that the first window of a view ends with it.
#include <cstdint>
#include <random>
#include <string>

namespace glint_bench {

constexpr const char* kFrameMarker = "FRAME-END-MARK";

inline std::string art_screen(size_t bytes, bool crlf) {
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
        line += "\x1b[" + std::to_string(pick(2)) + ";" + std::to_string(30 + pick(8)) + ";" + std::to_string(40 + pick(8)) + "m";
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
