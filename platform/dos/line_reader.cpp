/*
 * Reads text the DOS way, with Ctrl-Z (0x1A) ending it before the physical end of the file.
 * LineReader holds the whole file and steps through it by carriage returns, while text_mode and
 * read_text_file return the text in one string without them.
 */
#include "platform/dos/line_reader.h"

#include "platform/dos/files.h"
#include "platform/errors.h"

namespace pc::dos {

LineReader::LineReader(std::string bytes) : bytes_(std::move(bytes)) {
  end_ = bytes_.find('\x1A');
  if (end_ == std::string::npos) end_ = bytes_.size();
}

LineReader LineReader::open(const std::string& name) { return LineReader(read_file(name)); }

bool LineReader::eof() const { return pos_ >= end_; }

std::string LineReader::read_line() {
  if (eof()) throw RuntimeError(err::kInputPastEnd, "input past end");
  size_t cr = bytes_.find('\r', pos_);
  // A last line without CR, or with its CR beyond Ctrl-Z, ends at end_.
  if (cr == std::string::npos || cr > end_) cr = end_;
  std::string line = bytes_.substr(pos_, cr - pos_);
  // May land one past end_, which is why eof compares with >=. For "A\r\nB" the position goes 0,
  // 3, 5 with end_ at 4.
  pos_ = cr + 1;
  if (pos_ < end_ && bytes_[pos_] == '\n') ++pos_;
  return line;
}

std::string text_mode(std::string_view bytes, size_t max_bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\x1A' || out.size() >= max_bytes) break;
    if (c != '\r') out += c;
  }
  return out;
}

std::string read_text_file(const std::string& name, size_t max_bytes) {
  // Read only as far as the text goes: up to Ctrl-Z or `max_bytes` of text.
  std::string out;
  read_pieces(name, [&](std::string_view piece) {
    out += text_mode(piece, max_bytes - out.size());
    // text_mode's result does not show whether it met Ctrl-Z, so the piece is searched for it;
    // otherwise text after it in later pieces would be added.
    return out.size() < max_bytes && piece.find('\x1A') == std::string_view::npos;
  });
  return out;
}

}  // namespace pc::dos
