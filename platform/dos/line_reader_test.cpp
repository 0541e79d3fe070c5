/*
 * Checks how DOS text is cut into lines and how it is filtered as a whole, first on byte strings
 * in memory, then on files in a temporary directory opened under names of another case. Failures
 * are expected as RuntimeError and checked by code.
 */
#include "platform/dos/line_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/errors.h"
#include "testkit/harness.h"

namespace pc::dos {
namespace {

TEST(LineReader, DosLineRules) {
  using Lines = std::vector<std::string>;
  // Byte strings holding NUL are built with an explicit length, or they would stop at the NUL.
  // Literals are split after \x1A because a following "b" would be read as another hex digit. In
  // "\r\r\n\n" the second CR swallows one LF, and the LF left over forms a line of its own.
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"a\nb\rc", {"a\nb", "c"}},  // a lone LF is data; the last line needs no CR
      {std::string("a\0b\r", 4), {std::string("a\0b", 3)}},
      {"a\r\x1A"
       "b\r",
       {"a"}},  // Ctrl-Z ends the file
      {"a\x1A"
       "b",
       {"a"}},
      {"\r\r\n\n", {"", "", "\n"}},
      {"a\r\n\r\n", {"a", ""}},
      {"", {}},
      {"\x1A", {}},
  };
  for (const auto& c : cases) {
    LineReader r(c.bytes);
    Lines got;
    while (!r.eof()) got.push_back(r.read_line());
    EXPECT_EQ(got, c.lines) << testing::PrintToString(c.bytes);
    // Once eof() is true, another read must throw and not return an empty line, which would look
    // like data.
    try {
      r.read_line();
      ADD_FAILURE() << "read past the end";
    } catch (const RuntimeError& e) {
      EXPECT_EQ(e.code(), err::kInputPastEnd);
    }
  }
}

TEST(LineReader, OpensDosNamesAndReportsMissingFiles) {
  TempDir dir;
  dir.write("Q-Diz.Q", "first\r\nsecond");
  LineReader r = LineReader::open("q-diz.q");
  EXPECT_EQ(r.read_line(), "first");
  EXPECT_EQ(r.read_line(), "second");
  EXPECT_TRUE(r.eof());
  try {
    LineReader::open("none.q");
    ADD_FAILURE();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), err::kFileNotFound);
  }
}

TEST(TextMode, DropsCrStopsAtCtrlZAndLimit) {
  EXPECT_EQ(text_mode("a\r\nb\r\n\x1Ametadata", 100), "a\nb\n");
  EXPECT_EQ(text_mode("abcdef", 4), "abcd");
  EXPECT_EQ(text_mode("\r\r\rab", 1), "a");  // the limit counts bytes kept
  TempDir dir;
  dir.write("ART.ANS", "x\r\ny\x1Az");
  EXPECT_EQ(read_text_file("art.ans", 60000), "x\ny");
  // Across pieces of the file, however large it is past what is kept.
  dir.write("big.dat", std::string(70000, '\r') + "ab" + std::string(200000, 'c'));
  // The 70000 CRs are dropped without using up the limit of 3, so "ab" and the first "c" fill it.
  EXPECT_EQ(read_text_file("big.dat", 3), "abc");
  dir.write("cut.dat", std::string(70000, 'd') + "\x1A" + std::string(70000, 'e'));
  // The limit isn't reached here; the Ctrl-Z after 70000 bytes ends the text.
  EXPECT_EQ(read_text_file("cut.dat", 200000), std::string(70000, 'd'));
}

}  // namespace
}  // namespace pc::dos
