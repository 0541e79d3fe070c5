#include "keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "keyboard/keyboard.h"

namespace pc {
namespace {

std::string show(const std::vector<std::string>& keys) {
  std::string s;
  for (const auto& k : keys) {
    if (!s.empty()) s += ' ';
    if (k.size() == 2 && k[0] == 0) s += "0 " + std::to_string(static_cast<unsigned char>(k[1]));
    else s += std::to_string(static_cast<unsigned char>(k[0]));
  }
  return s;
}

// Feeds chunks 1 ms apart, then lets the timeout pass.
std::string decode(std::initializer_list<std::string> chunks) {
  KeyDecoder d;
  std::vector<std::string> out;
  int64_t t = 1000000;
  for (const auto& c : chunks) {
    d.feed(c, t, out);
    t += 1000;
  }
  if (d.pending()) d.flush(d.deadline_us(), out);
  EXPECT_FALSE(d.pending());
  return show(out);
}

struct Case {
  const char* what;
  std::string bytes;
  const char* codes;
};

TEST(KeyDecoder, SequencesOfTheCommonTerminals) {
  const Case cases[] = {
      {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", "0 72 0 80 0 77 0 75"},
      {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", "0 72 0 80 0 77 0 75"},
      {"home/end letters", "\x1b[H\x1b[F\x1bOH\x1bOF", "0 71 0 79 0 71 0 79"},
      {"home/end tilde (tmux, rxvt)", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "0 71 0 79 0 71 0 79"},
      {"page, ins, del", "\x1b[5~\x1b[6~\x1b[2~\x1b[3~", "0 73 0 81 0 82 0 83"},
      {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", "0 59 0 60 0 61 0 62"},
      {"F1-F5 tilde (rxvt, PuTTY)", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", "0 59 0 60 0 61 0 62 0 63"},
      {"F1-F5 Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", "0 59 0 60 0 61 0 62 0 63"},
      {"F6-F12", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       "0 64 0 65 0 66 0 67 0 68 0 133 0 134"},
      {"modified F1 (xterm)", "\x1b[1;2P\x1b[1;5P\x1b[1;3P", "0 84 0 94 0 104"},
      {"modified tilde keys", "\x1b[5;5~\x1b[3;3~\x1b[15;2~", "0 132 0 163 0 88"},
      {"modified arrows", "\x1b[1;5D\x1b[1;5C\x1b[1;2A\x1b[1;3B", "0 115 0 116 0 72 0 160"},
      {"rxvt modified keys", "\x1bOd\x1b[a\x1b[5^\x1b\x1b[A", "0 115 0 72 0 132 0 152"},
      {"rxvt shifted editing keys, and the key after", "\x1b[5$\x1b[3$\x1b[7$a", "0 73 0 83 0 71 97"},
      {"shift tab", "\x1b[Z", "0 15"},
      {"plain bytes", "aZ7 \t\r", "97 90 55 32 9 13"},
      {"DEL is backspace, LF is ctrl+enter", "\x7f\b\n", "8 8 10"},
      {"alt+letter and alt+digit", "\x1b" "a\x1bZ\x1b" "1\x1b" "0", "0 30 0 44 0 120 0 129"},
      {"lone esc at the end", "x\x1b", "120 27"},
      {"two escs in one read", "\x1b\x1b", "27 27"},
      {"esc before a control byte", "\x1b\r", "27 13"},
      {"ESC O alone is alt+O", "\x1bO", "0 24"},
      {"unknown sequences dropped whole", "\x1b[99~a\x1b[?1;2c\x1b[200~b\x1b[1;5E", "97 98"},
      {"unfinished sequence dropped at the timeout", "q\x1b[1;", "113"},
      {"overlong sequence dropped", "\x1b[" + std::string(40, '1') + "~z", "122"},
      {"typed UTF-8 becomes code page 437", "\xc3\xa9\xe2\x96\x91\xe2\x82\xac", "130 176"},
      {"keypad application mode", "\x1bOp\x1bOy\x1bOM", "48 57 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.what;
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  EXPECT_EQ(decode({"\x1b", "[", "A"}), "0 72");
  EXPECT_EQ(decode({"\x1b[1", ";2P"}), "0 84");
  EXPECT_EQ(decode({"\x1b[[", "A"}), "0 59");
  EXPECT_EQ(decode({"\x1bO", "P"}), "0 59");
  EXPECT_EQ(decode({"\xe2\x96", "\x91"}), "176");
  EXPECT_EQ(decode({"a\x1b[2", "4~b"}), "97 0 134 98");
}

// However the bytes are split across reads (within the timeout), the keys are the same.
TEST(KeyDecoder, SplitsNeverChangeTheKeys) {
  const char* const pieces[] = {"\x1b[A", "\x1bOP", "\x1b[1;5C", "\x1b[15~", "\x1b[[B", "a", "\r", "\x7f",
                                "\x1b", "\x1b[", "\x1bO", "\x1b[?2", "\xe2\x96\x91", "\xc3", "\x1b\x1b[B", "9",
                                "\x1b[200~", "~", ";", "\n"};
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (int i = 0; i < 6; ++i) bytes += pieces[rng() % std::size(pieces)];
    std::string whole = decode({bytes});
    std::vector<std::string> chunks;
    size_t at = 0;
    while (at < bytes.size()) {
      size_t n = 1 + rng() % 4;
      chunks.push_back(bytes.substr(at, n));
      at += n;
    }
    KeyDecoder d;
    std::vector<std::string> out;
    for (size_t i = 0; i < chunks.size(); ++i) d.feed(chunks[i], static_cast<int64_t>(i) * 1000, out);
    if (d.pending()) d.flush(d.deadline_us(), out);
    ASSERT_EQ(show(out), whole) << testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  KeyDecoder d;
  std::vector<std::string> out;
  d.feed("\x1b", 0, out);
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(d.pending());
  EXPECT_EQ(d.deadline_us(), KeyDecoder::kEscTimeoutUs);
  // More bytes before the deadline complete a sequence instead.
  d.feed("[B", 30000, out);
  EXPECT_EQ(show(out), "0 80");
  EXPECT_FALSE(d.pending());
  out.clear();
  d.feed("\x1b", 100000, out);
  d.flush(100000 + KeyDecoder::kEscTimeoutUs, out);
  EXPECT_EQ(show(out), "27");
  EXPECT_FALSE(d.pending());
}

}  // namespace
}  // namespace pc
