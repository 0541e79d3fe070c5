#pragma once
// The metadata record art editors append to a file after a Ctrl-Z: 128 bytes starting with
// "SAUCE00" at the very end, optionally preceded by a comment block ("COMNT" and 64-byte
// lines). It describes the picture; it is never part of it.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glint {

struct SauceRecord {
  std::string title;  // the text fields, with their blank or zero padding removed
  std::string author;
  std::string group;
  std::string date;  // CCYYMMDD as stored
  uint32_t file_size = 0;
  uint8_t data_type = 0;
  uint8_t file_type = 0;
  uint16_t tinfo[4] = {};
  uint8_t flags = 0;
  std::string font;
  std::vector<std::string> comments;
  // Where the art ends: the start of the comment block or of the record, less the Ctrl-Z
  // in front of them if there is one.
  size_t data_end = 0;

  // Character and binary-text pictures keep the iCE (non-blink) bit in the flags.
  bool ice() const { return (data_type == 1 || data_type == 5) && (flags & 1); }
  // The picture's width in columns where the record gives one (character pictures), or 0.
  int width() const { return data_type == 1 ? tinfo[0] : 0; }
  // Letter spacing of character and binary-text pictures: 8 or 9 pixels, 0 when not said.
  int letter_spacing() const {
    int s = (data_type == 1 || data_type == 5) ? flags >> 1 & 3 : 0;
    return s == 1 ? 8 : s == 2 ? 9 : 0;
  }
  // The picture was drawn for the DOS screen's tall pixels (the legacy aspect flag).
  bool dos_aspect() const { return (data_type == 1 || data_type == 5) && (flags >> 3 & 3) == 1; }
};

constexpr size_t kSauceBytes = 128;
constexpr size_t kSauceCommentBytes = 64;
// Enough of a file's end to hold the record and the longest comment block.
constexpr size_t kSauceTailBytes = kSauceBytes + 5 + 255 * kSauceCommentBytes;

// Reads the record from the last bytes of a file (`tail`, at most kSauceTailBytes of them,
// ending where the file ends; `file_size` is the whole file's). Nothing when the tail does
// not end in a record. A comment count that the tail cannot hold drops the comments only.
std::optional<SauceRecord> read_sauce(std::string_view tail, uint64_t file_size);

// The record of an open file of `size` bytes, if it has one; the stream is left at its start.
std::optional<SauceRecord> read_sauce_stream(std::FILE* f, uint64_t size);
// The record of the regular file at `path` (a FIFO or device is never read), if it has one.
std::optional<SauceRecord> read_sauce_file(const std::string& path);

// Whether glint can draw the font a record names: the PC's code page 437 fonts (the IBM
// VGA and EGA fonts and their 50- and 43-line forms) or none named.
bool sauce_font_available(const std::string& font);

// The record's fields as "Name: value" lines for --info, in UTF-8.
std::string sauce_info_text(const SauceRecord& r);

}  // namespace glint
