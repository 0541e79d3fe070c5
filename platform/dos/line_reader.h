#pragma once
// Reading DOS text files: line by line, and whole in text mode.
#include <cstddef>
#include <string>
#include <string_view>

namespace pc::dos {

// Lines by DOS's rules: a line ends at CR, an LF right after the CR is skipped, Ctrl-Z ends
// the file, the last line may end without CR; NUL and a lone LF are data.
class LineReader {
 public:
  explicit LineReader(std::string bytes);
  // Reads the DOS file `name` (resolved case-insensitively); RuntimeError 53 when missing,
  // 7 when it is larger than any data file the programs read (kMaxFileBytes).
  static LineReader open(const std::string& name);
  // True when no line is left.
  bool eof() const;
  // The next line without its ending; RuntimeError 62 (input past end) when none is left.
  std::string read_line();

 private:
  std::string bytes_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// Text mode: CR bytes dropped, the first Ctrl-Z ends the text, at most `max_bytes` kept.
std::string text_mode(std::string_view bytes, size_t max_bytes);

// The DOS file `name` read in text mode; RuntimeError 53 when missing.
std::string read_text_file(const std::string& name, size_t max_bytes);

}  // namespace pc::dos
