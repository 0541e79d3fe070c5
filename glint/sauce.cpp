/*
 * Finds the SAUCE record at the end of a file, decodes it and prints it as text. The readers are
 * layered: read_sauce_file() opens a path, read_sauce_stream() loads the file's tail, and
 * read_sauce() parses that tail in memory. A missing record, a failed open and a short read all
 * come back as an empty optional. Nothing is kept between calls.
 */
#include "glint/sauce.h"

#include <unistd.h>

#include <cstdio>

#include "platform/dos/files.h"
#include "platform/cp437/cp437.h"

namespace glint {
namespace {

// Cuts a fixed-width field and strips its padding, so crew followed by 16 zero bytes becomes crew.
std::string field(std::string_view rec, size_t at, size_t len) {
  std::string s(rec.substr(at, len));
  // The explicit length 2 keeps the zero byte in the set; as a plain C string it would end after
  // the blank.
  size_t end = s.find_last_not_of(std::string_view(" \0", 2));
  s.resize(end == std::string::npos ? 0 : end + 1);
  // A zero inside a padded field ends it.
  size_t zero = s.find('\0');
  if (zero != std::string::npos) s.resize(zero);
  return s;
}

// Builds a little-endian number from the highest byte down: 84 00 gives 0x0084 = 132. The cast to
// uint8_t prevents sign extension of bytes from 0x80 up where char is signed.
uint32_t le(std::string_view rec, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(rec[at + i]);
  return v;
}

const char* data_type_name(uint8_t t) {
  static const char* const kNames[] = {"none",        "character", "bitmap",  "vector",    "audio",
                                       "binary text", "XBin",      "archive", "executable"};
  // The table covers types 0-8; a larger byte from the file must not index it.
  return t < sizeof kNames / sizeof *kNames ? kNames[t] : "unknown";
}

}  // namespace

std::optional<SauceRecord> read_sauce(std::string_view tail, uint64_t file_size) {
  // The second condition keeps the subtraction for data_end from wrapping below zero.
  if (tail.size() < kSauceBytes || file_size < tail.size()) return std::nullopt;
  std::string_view rec = tail.substr(tail.size() - kSauceBytes);
  // The compared text includes the version digits, so a record marked SAUCE01 is not accepted.
  if (rec.substr(0, 7) != "SAUCE00") return std::nullopt;
  SauceRecord r;
  r.title = field(rec, 7, 35);
  r.author = field(rec, 42, 20);
  r.group = field(rec, 62, 20);
  r.date = field(rec, 82, 8);
  r.file_size = le(rec, 90, 4);
  r.data_type = static_cast<uint8_t>(rec[94]);
  r.file_type = static_cast<uint8_t>(rec[95]);
  for (int i = 0; i < 4; ++i) r.tinfo[i] = static_cast<uint16_t>(le(rec, 96 + 2 * i, 2));
  int count = static_cast<uint8_t>(rec[104]);
  r.flags = static_cast<uint8_t>(rec[105]);
  r.font = field(rec, 106, 22);

  size_t start = tail.size() - kSauceBytes;  // in the tail
  // The size the block must have for this count: two comments need 5 + 2 * 64 = 133 bytes.
  size_t block = 5 + count * kSauceCommentBytes;
  // Testing start >= block first keeps start - block from wrapping. If either test fails, the
  // comments are skipped and the art is taken to end at the record.
  if (count > 0 && start >= block && tail.substr(start - block, 5) == "COMNT") {
    for (int i = 0; i < count; ++i)
      r.comments.push_back(field(tail, start - block + 5 + i * kSauceCommentBytes, kSauceCommentBytes));
    // Moved after the loop, because the comment offsets are computed from the old start.
    start -= block;
  }
  // Drops a single Ctrl-Z; an earlier one stays part of the art.
  if (start > 0 && tail[start - 1] == '\x1a') --start;
  // Converts the tail offset to a file offset. With a 200-byte tail of a 1200-byte file and start
  // 70, the art ends at 1200 - 130 = 1070.
  r.data_end = static_cast<size_t>(file_size - (tail.size() - start));
  return r;
}

std::optional<SauceRecord> read_sauce_stream(std::FILE* f, uint64_t size) {
  // A file shorter than the tail limit is read whole.
  uint64_t take = size < kSauceTailBytes ? size : kSauceTailBytes;
  std::string tail(static_cast<size_t>(take), '\0');
  std::optional<SauceRecord> r;
  if (std::fseek(f, static_cast<long>(size - take), SEEK_SET) == 0 &&
      std::fread(tail.data(), 1, tail.size(), f) == tail.size())
    r = read_sauce(tail, size);
  // Runs after a failed seek or read as well, so the caller gets the stream at its start either
  // way.
  std::rewind(f);
  return r;
}

std::optional<SauceRecord> read_sauce_file(const std::string& path) {
  uint64_t size = 0;
  int fd = pc::dos::open_regular(path, size);
  if (fd < 0) return std::nullopt;
  // On success the stream owns the descriptor and fclose() closes both; on failure the descriptor
  // is still ours to close.
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return std::nullopt;
  }
  auto r = read_sauce_stream(f, size);
  std::fclose(f);
  return r;
}

bool sauce_font_available(const std::string& font) {
  static const char* const kPcFonts[] = {"",
                                         "IBM VGA",
                                         "IBM VGA50",
                                         "IBM VGA25G",
                                         "IBM EGA",
                                         "IBM EGA43",
                                         "IBM VGA 437",
                                         "IBM VGA50 437",
                                         "IBM VGA25G 437",
                                         "IBM EGA 437",
                                         "IBM EGA43 437"};
  // The comparison is exact, including case and the 437 suffix.
  for (const char* f : kPcFonts)
    if (font == f) return true;
  return false;
}

std::string sauce_info_text(const SauceRecord& r) {
  std::string out;
  // Values are code page 437 text from the file: shown as glyphs, so no byte of theirs
  // reaches the terminal as a control code.
  auto line = [&](const char* name, const std::string& value) {
    out += std::string(name) + ": " + pc::cp437_to_utf8(value) + "\n";
  };
  line("Title", r.title);
  line("Author", r.author);
  line("Group", r.group);
  std::string date = r.date;
  // Eight characters split 4-2-2, so 20261223 prints as 2026-12-23. A date of another length is
  // shown as stored.
  if (date.size() == 8) date = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  line("Date", date);
  line("Data type", std::string(data_type_name(r.data_type)) + " (" + std::to_string(r.data_type) + "/" +
                        std::to_string(r.file_type) + ")");
  line("Width", r.width() ? std::to_string(r.width()) : std::string("-"));
  std::string flags;
  auto add = [&](const char* f) { flags += (flags.empty() ? "" : ", ") + std::string(f); };
  // Flag bits are spelled out for types 1 and 5 alone; for others just the hex byte is printed.
  if (r.data_type == 1 || r.data_type == 5) {
    if (r.flags & 1) add("iCE colours");
    // Bits 1-2, since the shift binds tighter than the mask. For flags 05h, bit 0 gives iCE and 5
    // >> 1 & 3 = 2 gives the 9-pixel font. The values 0 and 3 add no text.
    int spacing = r.flags >> 1 & 3;
    if (spacing == 1) add("8-pixel font");
    if (spacing == 2) add("9-pixel font");
    int aspect = r.flags >> 3 & 3;
    if (aspect == 1) add("legacy aspect");
    if (aspect == 2) add("square pixels");
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02Xh", r.flags);
  line("Flags", flags.empty() ? hex : std::string(hex) + " (" + flags + ")");
  if (!r.font.empty()) line("Font", r.font);
  for (const auto& c : r.comments) line("Comment", c);
  return out;
}

}  // namespace glint
