/*
 * Checks that terminal bytes come out of KeyDecoder as the expected DOS key codes, whatever the
 * size of the reads they arrive in. Time is simulated: a test passes its own microsecond values to
 * feed and flush, so nothing sleeps. Bytes go in through feed, finished keys are appended to a
 * vector, and while pending() holds, a flush at deadline_us() decides what is left. The keys are
 * then compared as decimal text. Fixed tables pin single sequences, and seeded random splits check
 * that read boundaries do not matter.
 */
#include "platform/keyboard/key_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/keyboard/keyboard.h"

namespace pc {
namespace {

// An extended key shows as two numbers and a plain one as one, so Up followed by a reads "0 72
// 97".
std::string show(const std::vector<std::string>& keys) { return key::codes_text(keys); }

// Feeds chunks 1 ms apart, then lets the timeout pass.
std::string decode(std::initializer_list<std::string> chunks) {
  KeyDecoder d;
  std::vector<std::string> out;
  // The time given to feed only sets the deadline. Since flush is not called between chunks, no
  // chunk is cut off by the timeout.
  int64_t t = 1000000;
  for (const auto& c : chunks) {
    d.feed(c, t, out);
    t += 1000;
  }
  // deadline_us() means something only while bytes are pending. Flushing at exactly that time is
  // enough, because flush compares with >=.
  if (d.pending()) d.flush(d.deadline_us(), out);
  // A final run must use up everything held, so leftover bytes fail here even when the keys match.
  // It has to be EXPECT, as ASSERT needs a function that returns void.
  EXPECT_FALSE(d.pending());
  return show(out);
}

// A literal assigned to bytes ends at its first NUL, so a case for byte 0 would need a string
// built with an explicit length.
struct Case {
  const char* what;
  std::string bytes;
  const char* codes;
};

// ESC before each byte of s: what a terminal sends for Alt and each key.
std::string alt_each(const std::string& s) {
  std::string out;
  for (char c : s) out += std::string("\x1b") + c;
  return out;
}

TEST(KeyDecoder, SequencesOfTheCommonTerminals) {
  // Modifier parameters are 1 plus a bit mask: in "\x1b[1;5D" the 5 gives bit 4, Ctrl, hence
  // Left's 115, while 7 sets Alt and Ctrl and Alt wins. Some literals are cut in two because a hex
  // escape takes in every hex digit after it: "\xc3" directly followed by a would be one escape.
  // The 40 digits of the overlong case stay below the 256-byte bound; they are dropped because no
  // key has that number.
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
      {"alt+every letter", alt_each("abcdefghijklmnopqrstuvwxyz"),
       "0 30 0 48 0 46 0 32 0 18 0 33 0 34 0 35 0 23 0 36 0 37 0 38 0 50 "
       "0 49 0 24 0 25 0 16 0 19 0 31 0 20 0 22 0 47 0 17 0 45 0 21 0 44"},
      {"alt+shift+letter is alt+letter", alt_each("AQZ"), "0 30 0 16 0 44"},
      {"ctrl+alt+letter is alt+letter", alt_each("\x01\x11\x1a"), "0 30 0 16 0 44"},
      {"ctrl+alt with a modifier parameter", "\x1b[1;7A\x1b[3;7~\x1b[1;7P", "0 152 0 163 0 104"},
      {"alt+digits", alt_each("1234567890"), "0 120 0 121 0 122 0 123 0 124 0 125 0 126 0 127 0 128 0 129"},
      {"alt+backspace (DEL and BS), enter, tab", alt_each("\x7f\b\r\t"), "0 14 0 14 0 28 0 165"},
      {"alt+minus and equals, shifted too", alt_each("-=_+"), "0 130 0 131 0 130 0 131"},
      {"alt+signs of the enhanced keyboard", alt_each(";',./`\\]{"),
       "0 39 0 40 0 51 0 52 0 53 0 41 0 43 0 27 0 26"},
      {"alt+shifted digits", alt_each("!@#$%^&*()"),
       "0 120 0 121 0 122 0 123 0 124 0 125 0 126 0 127 0 128 0 129"},
      {"alt+shifted signs and brackets", alt_each(":\"<>?~|}"), "0 39 0 40 0 51 0 52 0 53 0 41 0 43 0 27"},
      {"alt+space types a space", "\x1b ", "32"},
      {"lone esc at the end", "x\x1b", "120 27"},
      {"two escs in one read", "\x1b\x1b", "27 27"},
      {"esc before a byte with no alt key", "\x1b\x1c\x1b\xc3\xa9", "27 28 27 130"},
      {"ESC O alone is alt+O", "\x1bO", "0 24"},
      {"alt+O then alt+P in one read", "\x1bO\x1bP", "0 24 0 25"},
      {"st, keypad numeric: del, ins and their modified forms", "\x1b[P\x1b[4h\x1b[4l\x1b[L\x1b[M\x1b[2K",
       "0 83 0 82 0 82 0 146 0 147 0 83"},
      {"st, keypad numeric: ctrl+end, shift+end, shift+home", "\x1b[J\x1b[K\x1b[2J", "0 117 0 79 0 71"},
      {"st, keypad application", "\x1b[3~\x1b[2~\x1b[3;5~\x1b[1;5F\x1b[1;2H", "0 83 0 82 0 147 0 117 0 71"},
      {"F1 stays F1 beside st's bare delete", "\x1bOP\x1b[1;2P\x1b[P", "0 59 0 84 0 83"},
      {"rxvt shift+F3..F10", "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
       "0 86 0 87 0 88 0 89 0 90 0 91 0 92 0 93"},
      {"rxvt ctrl+shift and alt+shift F-keys", "\x1b[25^\x1b[17@\x1b\x1b[34~", "0 96 0 99 0 113"},
      {"keypad equals", "\x1bOX", "61"},
      {"unknown sequences dropped whole", "\x1b[99~a\x1b[?1;2c\x1b[200~b\x1b[1;5E", "97 98"},
      {"unfinished sequence dropped at the timeout", "q\x1b[1;", "113"},
      {"overlong sequence dropped", "\x1b[" + std::string(40, '1') + "~z", "122"},
      {"typed UTF-8 becomes code page 437", "\xc3\xa9\xe2\x96\x91\xe2\x82\xac", "130 176"},
      {"overlong UTF-8 is no text", "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf\xc1\xbf/", "47"},
      {"the byte after a broken lead byte is read anew",
       "\xc3"
       "a\xe2\x96"
       "b\xf0\x9f"
       "\x1b[A",
       "97 98 0 72"},
      {"surrogates and past U+10FFFF are no text",
       "\xed\xa0\x80\xf4\x90\x80\x80"
       "a",
       "97"},
      {"keypad application mode", "\x1bOp\x1bOy\x1bOM", "48 57 13"},
  };
  // The whole case arrives in one read, so the decoder must find the borders between keys by
  // itself.
  for (const auto& c : cases) EXPECT_EQ(decode({c.bytes}), c.codes) << c.what;
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  EXPECT_EQ(decode({"\x1b", "[", "A"}), "0 72");
  EXPECT_EQ(decode({"\x1b[1", ";2P"}), "0 84");
  EXPECT_EQ(decode({"\x1b[[", "A"}), "0 59");
  EXPECT_EQ(decode({"\x1bO", "P"}), "0 59");
  EXPECT_EQ(decode({"\xe2\x96", "\x91"}), "176");
  // The a comes out at the first feed while ESC [ 2 stays held; the second feed completes it to
  // 24, which is F12, and b follows.
  EXPECT_EQ(decode({"a\x1b[2", "4~b"}), "97 0 134 98");
}

// However the bytes are split across reads (within the timeout), the keys are the same.
TEST(KeyDecoder, SplitsNeverChangeTheKeys) {
  // Several pieces are unfinished on purpose, such as a bare ESC or "\x1b[", so neighbours can
  // merge into other sequences. The expected keys therefore come from decoding the same bytes in
  // one read.
  const char* const pieces[] = {
      "\x1b[A",    "\x1bOP",   "\x1b[1;5C", "\x1b[15~", "\x1b[[B",      "a",       "\r",         "\x7f",
      "\x1b",      "\x1b[",    "\x1bO",     "\x1b[?2",  "\xe2\x96\x91", "\xc3",    "\x1b\x1b[B", "9",
      "\x1b[200~", "~",        ";",         "\n",       "\x1b[P",       "\x1b[4h", "\x1b[2K",    "\x1b\x7f",
      "-",         "\x1b[25~", "\xc0\xaf",  "\x1b\x01"};
  // The fixed seed repeats the same rounds on every run, so a failure can be reproduced.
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

// An overlong sequence is dropped through its final byte however its bytes were split.
TEST(KeyDecoder, OverlongSequenceDroppedWhateverTheSplit) {
  const std::string digits(5000, '9');
  // Past the bound the decoder skips bytes 0x20 to 0x3F, which covers digits, the semicolon and
  // the space, then drops one final byte. A control byte ends the skipping but is kept, hence the
  // 13 for the carriage return.
  const Case cases[] = {
      {"ended", "\x1b[" + digits + "~z", "122"},
      {"with an intermediate", "\x1b[" + digits + ";1 qz", "122"},
      {"broken by a control byte", "\x1b[" + digits + "\rz", "13 122"},
      {"after alt", "\x1b\x1b[" + digits + "Az", "122"},
  };
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    EXPECT_EQ(decode({c.bytes}), c.codes) << c.what;
    for (int round = 0; round < 200; ++round) {
      KeyDecoder d;
      std::vector<std::string> out;
      int64_t t = 0;
      for (size_t at = 0; at < c.bytes.size(); t += 1000) {
        // Odd rounds use reads of 1 to 8 bytes and creep over the bound; even rounds use up to
        // 700, so one read can cross it.
        size_t n = 1 + rng() % (round % 2 ? 8 : 700);
        d.feed(c.bytes.substr(at, n), t, out);
        at += n;
      }
      if (d.pending()) d.flush(d.deadline_us(), out);
      ASSERT_EQ(show(out), c.codes) << c.what << " round " << round;
    }
  }
  // Unended, it is given up at the timeout: what is typed later is text again.
  KeyDecoder d;
  std::vector<std::string> out;
  // These 302 bytes already exceed the bound, so the decoder is skipping and holds no bytes.
  d.feed("\x1b[" + digits.substr(0, 300), 0, out);
  d.feed(digits, 1000, out);
  // Only the skipping state keeps pending() true here.
  ASSERT_TRUE(d.pending());
  d.flush(d.deadline_us(), out);
  EXPECT_FALSE(d.pending());
  d.feed("7", d.deadline_us() + 1000, out);
  // If skipping outlived the flush, the 7 would be swallowed as one more parameter byte.
  EXPECT_EQ(show(out), "55");
}

// A sequence of 256 bytes is still read; from 257 on it is dropped through its final byte.
TEST(KeyDecoder, TheSequenceBoundIs256Bytes) {
  // The 6 counts ESC, [ and "1;5A", so len must be at least 6. Leading zeros leave the parameter
  // at 1, and the key stays Ctrl+Up, 141.
  auto ctrl_up = [](size_t len) { return "\x1b[" + std::string(len - 6, '0') + "1;5A"; };
  ASSERT_EQ(ctrl_up(256).size(), 256u);
  EXPECT_EQ(decode({ctrl_up(256) + "z"}), "0 141 122");
  EXPECT_EQ(decode({ctrl_up(257) + "z"}), "122");
  // The bound counts from the ESC, not per read: the 100 held bytes are parsed again together with
  // the rest.
  EXPECT_EQ(decode({ctrl_up(256).substr(0, 100), ctrl_up(256).substr(100) + "z"}), "0 141 122");
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
  const int64_t kT = KeyDecoder::kEscTimeoutUs;
  KeyDecoder d;
  std::vector<std::string> out;
  d.feed("\x1b", 0, out);
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(d.pending());
  EXPECT_EQ(d.deadline_us(), kT);
  d.flush(kT - 1, out);  // not yet
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(d.pending());
  // More bytes before the deadline complete a sequence instead.
  d.feed("[B", kT - 1, out);
  // The early flush left the ESC in place, so it joins "[B" to make Down.
  EXPECT_EQ(show(out), "0 80");
  EXPECT_FALSE(d.pending());
  out.clear();
  d.feed("\x1b", 100000, out);
  // This ESC's deadline is 150000, counted from its own arrival and not from the first one at 0.
  d.flush(100000 + KeyDecoder::kEscTimeoutUs, out);
  EXPECT_EQ(show(out), "27");
  EXPECT_FALSE(d.pending());
}

}  // namespace
}  // namespace pc
