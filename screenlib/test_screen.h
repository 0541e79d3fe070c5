#pragma once
// Small fixtures shared by the screen library's tests.
#include <string>

#include "testkit/harness.h"
#include "screenlib/console.h"

namespace screenlib::testing {

// Every cell different: character from the position, attribute from the row.
inline void fill_pattern(pc::VideoMemory& v) {
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      v.put(r, c, static_cast<uint8_t>('!' + (r * 7 + c) % 90), static_cast<uint8_t>(r + 1));
}

// Rows 1-25 of the shown screen as cells (character, attribute).
inline std::string cells(const pc::VideoMemory& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), 4000);
}

// A 1-based row of cells, columns from..to.
inline std::string row_cells(const pc::VideoMemory& v, int row, int from = 1, int to = 80) {
  return std::string(reinterpret_cast<const char*>(v.data()) + (row - 1) * 160 + (from - 1) * 2,
                     (to - from + 1) * 2);
}

struct Fixture {
  pc::TestMachine t;
  Console con{t.m};
  pc::VideoMemory& screen() { return t.m.screen; }
};

}  // namespace screenlib::testing
