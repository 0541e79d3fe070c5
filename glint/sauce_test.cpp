/*
 * Builds SAUCE files in memory and checks what read_sauce() finds in them and how
 * sauce_info_text() prints it. record() and comment_block() produce the raw bytes, which tests
 * join in file order: art, Ctrl-Z, comments, record. The table covers where the art ends and which
 * inputs are rejected, and the second test covers the fields, a partial tail and the printed
 * lines.
 */
#include "glint/sauce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glint {
namespace {

// Appends a full n pad characters and cuts to n, so short text is filled and long text truncated
// to exactly the field width.
std::string padded(const std::string& s, size_t n, char pad = ' ') {
  return (s + std::string(n, pad)).substr(0, n);
}

// A record as editors write it.
std::string record(const std::string& title, const std::string& author, const std::string& group,
                   int comments, uint8_t flags, uint16_t width = 80) {
  // The group is padded with zeros while title and author use blanks, so both kinds of padding are
  // exercised. All the pieces together come to 128 bytes.
  std::string r = "SAUCE00" + padded(title, 35) + padded(author, 20) + padded(group, 20, '\0') + "20261223";
  // The length is given because the literal contains zero bytes, which would otherwise end it
  // early.
  r += std::string("\x10\x00\x00\x00", 4);  // file size
  r += '\x01';                              // character
  r += '\x01';                              // ANSI
  // Low byte first: a width of 132 is stored as 84 00.
  r += static_cast<char>(width & 0xFF);
  r += static_cast<char>(width >> 8);
  r += std::string(6, '\0');
  // Written as given, independent of any comment block, so a test can claim more comments than the
  // file holds.
  r += static_cast<char>(comments);
  r += static_cast<char>(flags);
  r += padded("IBM VGA", 22, '\0');
  return r;
}

// Lines are 64 bytes each with no separator between them.
std::string comment_block(const std::vector<std::string>& lines) {
  std::string b = "COMNT";
  for (const auto& l : lines) b += padded(l, 64);
  return b;
}

TEST(GlintSauce, Records) {
  const std::string art = "\x1b[1;31mHi\r\n";
  struct Case {
    const char* name;
    std::string file;
    bool found;
    std::string title;
    std::vector<std::string> comments;
    size_t data_end;
  };
  // Three claimed comments need 5 + 192 = 197 bytes, but one byte precedes that record. The title
  // is still read, the comments are dropped, and removing the Ctrl-Z leaves data_end 0.
  const std::vector<Case> cases = {
      {"record without comments",
       art + "\x1a" + record("Dusk", "ann", "crew", 0, 1),
       true,
       "Dusk",
       {},
       art.size()},
      {"record with comments",
       art + "\x1a" + comment_block({"first line", "second"}) + record("Dusk", "ann", "crew", 2, 1),
       true,
       "Dusk",
       {"first line", "second"},
       art.size()},
      {"comment count the file cannot hold",
       "\x1a" + record("Dusk", "ann", "crew", 3, 0),
       true,
       "Dusk",
       {},
       0},
      {"a file of only a record", record("Alone", "", "", 0, 0), true, "Alone", {}, 0},
      {"comments at the very start of the file",
       comment_block({"only"}) + record("Alone", "", "", 1, 0),
       true,
       "Alone",
       {"only"},
       0},
      {"truncated record",
       art + "\x1a" + record("Dusk", "ann", "crew", 0, 1).substr(0, 100),
       false,
       "",
       {},
       0},
      {"garbage after Ctrl-Z without SAUCE00", art + "\x1a" + std::string(200, 'x'), false, "", {}, 0},
      {"SAUCE of another version",
       art + "\x1a" + "SAUCE01" + record("Dusk", "", "", 0, 0).substr(7),
       false,
       "",
       {},
       0},
      {"shorter than a record", "SAUCE00", false, "", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_sauce(c.file, c.file.size());
    // An assertion rather than an expectation, so a wrong result ends the test before the optional
    // is dereferenced below.
    ASSERT_EQ(r.has_value(), c.found);
    if (!r) continue;
    EXPECT_EQ(r->title, c.title);
    EXPECT_EQ(r->comments, c.comments);
    EXPECT_EQ(r->data_end, c.data_end);
  }
}

TEST(GlintSauce, FieldsAndInfoLines) {
  // Flags 05h combine iCE with the 9-pixel font. The escape sequence in the title tests that a
  // stored control byte is printed as a glyph.
  std::string file =
      "x\x1a" + comment_block({"made for the pack"}) + record("Dusk \x1b[2J", "ann", "crew", 1, 0x05, 132);
  auto r = read_sauce(file, file.size());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->author, "ann");
  EXPECT_EQ(r->group, "crew");  // zero padded
  EXPECT_TRUE(r->ice());
  EXPECT_EQ(r->width(), 132);
  EXPECT_EQ(r->font, "IBM VGA");
  // Only the tail of a longer file: data_end still counts from the file's start.
  auto tail = read_sauce(std::string_view(file).substr(1), file.size() + 1000);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->data_end, 1001u);

  std::string info = sauce_info_text(*r);
  EXPECT_EQ(info,
            "Title: Dusk \xe2\x86\x90[2J\n"  // the escape byte as its glyph, never as a control code
            "Author: ann\n"
            "Group: crew\n"
            "Date: 2026-12-23\n"
            "Data type: character (1/1)\n"
            "Width: 132\n"
            "Flags: 05h (iCE colours, 9-pixel font)\n"
            "Font: IBM VGA\n"
            "Comment: made for the pack\n");
}

}  // namespace
}  // namespace glint
