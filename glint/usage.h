#pragma once
// glint's usage text: ANSI-coded, code page 437.
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace glint {

extern const std::string_view usage_text;

// Writes the usage text to standard output. A terminal gets it with its colours and moves,
// code page 437 as glyphs where the locale is UTF-8; anything else (a pipe, a file) gets
// plain UTF-8 text of the rows the PC would show. The PC screen is not touched.
void show_usage();
// The text for a terminal: the PC's immediate wrap at column 80 made explicit.
std::string usage_for_terminal(std::string_view text, bool utf8);
// The rows as the PC shows them, UTF-8, without colours or trailing blanks.
std::string usage_as_plain_text();
// Writes it through the console's ANSI driver onto the PC screen (once full screen is in use).
void show_usage(pc::Machine& m);

}  // namespace glint
