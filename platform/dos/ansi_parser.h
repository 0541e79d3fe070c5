#pragma once
// Cuts ANSI text into printable bytes, control bytes and CSI sequences, and does nothing
// else: what they mean is the interpreter's (ansi_state.h). A sequence cut between two
// calls waits in `pending`, which the caller keeps.
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::dos {

struct AnsiParserCallbacks {
  virtual ~AnsiParserCallbacks() = default;
  virtual void text(uint8_t c) = 0;     // 20h and above, except DEL's and ESC's sequences
  virtual void control(uint8_t c) = 0;  // below 20h, ESC apart
  // ESC [ params intermediates final.
  virtual void csi(std::string_view params, std::string_view intermediates, uint8_t final) = 0;
  // Checked before each byte: true ends the text here.
  virtual bool stopped() const { return false; }
};

enum class AnsiSyntax {
  // A DOS console's: parameters are digits, ';', '=' and '?'; any other byte ends the
  // sequence as its final byte.
  kDos,
  // Today's: parameter bytes 30h-3Fh, intermediates 20h-2Fh, a final 40h-7Eh; a sequence
  // broken by any other byte is dropped and that byte read as usual.
  kEcma,
};

// Longer sequences are not a console's: they are dropped rather than buffered without end.
constexpr size_t kMaxAnsiSequence = 64;

void parse_ansi(std::string_view bytes, AnsiSyntax syntax, std::string& pending, AnsiParserCallbacks& out);

}  // namespace pc::dos
