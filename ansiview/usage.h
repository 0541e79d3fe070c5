#pragma once
// glint's usage text: ANSI-coded, code page 437.
#include <string_view>

#include "machine.h"

namespace glint {

extern const std::string_view usage_text;

// Writes the usage text to standard output as it is; on a UTF-8 terminal its code page 437
// bytes become their glyphs. The PC screen is not touched.
void show_usage();
// Writes it through the console's ANSI driver onto the PC screen (once full screen is in use).
void show_usage(pc::Machine& m);

}  // namespace glint
