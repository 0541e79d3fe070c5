// The DOS line reader and text mode over any bytes.
#include <cstdint>
#include <string>

#include "platform/dos/line_reader.h"
#include "platform/errors.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  pc::dos::LineReader in(bytes);
  size_t total = 0, lines = 0;
  while (!in.eof()) {
    std::string line = in.read_line();
    fuzz::check(line.find('\r') == std::string::npos, "CR inside a line");
    total += line.size();
    ++lines;
    // Checked inside the loop, so a reader that stops advancing aborts here and does not hang. The
    // extra one allows for a final line with no bytes of its own.
    fuzz::check(lines <= size + 1, "more lines than bytes");
  }
  fuzz::check(total <= size, "lines longer than the input");
  bool past_end = false;
  try {
    in.read_line();
  } catch (const pc::RuntimeError& e) {
    // Another error code leaves past_end false and fails the check below, so the kind of error
    // matters as well as the throw.
    past_end = e.code() == pc::err::kInputPastEnd;
  }
  fuzz::check(past_end, "reading past the end is input past end");

  // The first byte serves twice: as the limit, 0 to 255, and as part of the text being filtered.
  size_t limit = size ? data[0] : 0;
  std::string text = pc::dos::text_mode(bytes, limit);
  fuzz::check(text.size() <= limit, "text mode over its limit");
  fuzz::check(text.find('\r') == std::string::npos && text.find('\x1a') == std::string::npos,
              "text mode keeps CR or Ctrl-Z");
  return 0;
}
