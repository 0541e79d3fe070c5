#pragma once
// Cell-art sources: a picture kept as three aligned text layers (the characters as their
// Unicode look-alikes, the foreground colours as hex digits, the backgrounds as digits with
// 8-F for blinking) that a text editor can change, turned into an ANSI screen.
#include <string>

namespace packtool {

// The ANSI bytes of the source; throws ToolError naming `name` and the line.
std::string ArtToAnsi(const std::string& text, const std::string& name);

// A UTF-8 text as code page 437 bytes with CR LF line ends (NFO and LIT texts are written
// as UTF-8 and shipped in the PC's character set); throws ToolError naming line and column.
std::string TextToCp437(const std::string& text, const std::string& name);

// The code page 437 byte whose glyph the UTF-8 character at `pos` is; advances pos.
// Returns -1 for a character that has no code page 437 glyph.
int Utf8ToCp437(const std::string& s, size_t& pos);

}  // namespace packtool
