#pragma once
// Console text as glint writes it: straight into screen memory at the cursor, in the
// current text attribute. glint's texts all fit on their row, so a write stops at its end.
#include <cstdint>
#include <string_view>

#include "glint/glint_state.h"
#include "platform/machine.h"

namespace glint {

// Writes text at the cursor and moves the cursor past it; nothing goes beyond column 80.
void write_text(pc::Machine& m, std::string_view text);
// 1-based, as the console counts.
void locate(pc::Machine& m, int row, int col);

}  // namespace glint
