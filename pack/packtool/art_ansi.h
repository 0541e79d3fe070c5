#pragma once
// The two ways a parsed cell-art picture is written as ANSI bytes.
#include <string>

#include "pack/packtool/art_source.h"

namespace packtool {

// Row by row, as ANSI editors save a screen: runs of plain blanks become cursor moves,
// rows end with CR LF unless they fill all 80 columns.
std::string AnsiInRows(const ArtPicture& pic);

// Every visible cell on its own (a cursor move, a colour, the character) in an order
// shuffled by the picture's seed: an ANSI that paints itself in at random places.
std::string AnsiScattered(const ArtPicture& pic);

}  // namespace packtool
