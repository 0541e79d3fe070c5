// The telnet negotiation from tables of what clients send, whole and split byte by byte.
#include "serve/telnet_protocol.h"

#include <gtest/gtest.h>

#include "serve/session.h"

namespace serve {
namespace {

// Kept as char, so that they compare equal to the bytes of a std::string whether char is signed or
// not.
constexpr char IAC = '\xff', SB = '\xfa', SE = '\xf0', WILL = '\xfb', WONT = '\xfc', DO = '\xfd',
               DONT = '\xfe';
constexpr char TTYPE = 24, NAWS = 31, ECHO_ = 1, SGA = 3, BINARY = 0;

// The list carries its own length, so a zero byte, such as BINARY or the IS of a terminal type,
// stays in the string instead of ending it.
std::string s(std::initializer_list<char> b) { return std::string(b); }
// The 0 after TTYPE is IS, the client's answer. The name goes in unescaped, so it must hold no
// 0xFF.
std::string ttype_is(const std::string& name) { return s({IAC, SB, TTYPE, 0}) + name + s({IAC, SE}); }
std::string naws(int c, int r) {
  std::string b = s({IAC, SB, NAWS, static_cast<char>(c >> 8), static_cast<char>(c & 0xFF),
                     static_cast<char>(r >> 8), static_cast<char>(r & 0xFF)});
  // 255 in the data is doubled.
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    out += b[i];
    // The first three bytes are IAC SB NAWS, whose IAC is a command and stays single. From index 3
    // on it is data: 65535 x 65535 has four 0xFF, sent as eight.
    if (i >= 3 && b[i] == IAC) out += IAC;
  }
  return out + s({IAC, SE});
}

struct Result {
  std::string keys, wire;
  std::vector<std::string> types;
  int cols, rows;
  bool settled;
};

// Runs one client script against a fresh protocol. Byte by byte, a sequence is cut at each point,
// so the result is right only if scan_, after_cr_ and libtelnet's own state last from one
// receive() to the next.
Result Negotiate(const std::string& from_client, bool bytewise) {
  TelnetProtocol p;
  p.start();
  // Drops the opening offers, so that the wire holds only the answers to the client.
  p.wire().clear();
  Result r;
  if (bytewise) {
    for (char c : from_client) {
      p.receive(std::string_view(&c, 1));
      r.keys += p.take_input();
    }
  } else {
    p.receive(from_client);
    r.keys += p.take_input();
  }
  r.wire = p.wire();
  r.types = p.terminal_types();
  r.cols = p.cols();
  r.rows = p.rows();
  r.settled = p.settled();
  return r;
}

TEST(TelnetProtocol, OpensWithEveryOptionTheServerWants) {
  TelnetProtocol p;
  p.start();
  const std::string& w = p.wire();
  for (const auto& want :
       {s({IAC, WILL, ECHO_}), s({IAC, WILL, SGA}), s({IAC, DO, SGA}), s({IAC, WILL, BINARY}),
        s({IAC, DO, BINARY}), s({IAC, DO, NAWS}), s({IAC, DO, TTYPE})})
    EXPECT_NE(w.find(want), std::string::npos) << want.size();
  // Nothing has been received yet, so neither the size nor the types are done.
  EXPECT_FALSE(p.settled());
}

// In the first row data() drops the NUL and the LF that follow a CR. NAWS 0 x 0 falls back to 80 x
// 25 and 65535 x 65535 is cut to 1000 x 500, while a NAWS of two bytes instead of four changes
// nothing. In x$(rm -rf) the $, both brackets and the space each become _.
TEST(TelnetProtocol, NegotiationsFromATable) {
  const std::string ttype_send = s({IAC, SB, TTYPE, 1, IAC, SE});
  struct Case {
    const char* name;
    std::string in;
    std::string keys;
    std::vector<std::string> types;
    int cols, rows;
    bool settled;
    std::string wire_has;  // "" for no check
  } cases[] = {
      {"typing, CR NUL and CR LF as CR", "ab\r" + s({0}) + "c\r\nd\r", "ab\rc\rd\r", {}, 80, 25, false, ""},
      {"IAC IAC is one 0xFF", s({'x', IAC, IAC, 'y'}), s({'x', IAC, 'y'}), {}, 80, 25, false, ""},
      {"unknown option refused", s({IAC, WILL, 99}), "", {}, 80, 25, false, s({IAC, DONT, 99})},
      {"window size", s({IAC, WILL, NAWS}) + naws(132, 43), "", {}, 132, 43, false, ""},
      {"NAWS 0 x 0 means unknown", naws(0, 0), "", {}, 80, 25, false, ""},
      {"NAWS 65535 x 65535 clamped", naws(65535, 65535), "", {}, kMaxCols, kMaxRows, false, ""},
      {"NAWS too short ignored", s({IAC, SB, NAWS, 0, 80, IAC, SE}), "", {}, 80, 25, false, ""},
      {"TTYPE asked for when offered", s({IAC, WILL, TTYPE}), "", {}, 80, 25, false, ttype_send},
      {"TTYPE cycles until a name comes again",
       s({IAC, WILL, TTYPE}) + ttype_is("SYNCTERM") + ttype_is("ANSI") + ttype_is("ANSI") +
           s({IAC, WILL, NAWS}) + naws(80, 25),
       "",
       {"syncterm", "ansi"},
       80,
       25,
       true,
       ""},
      {"TTYPE list that starts over",
       ttype_is("XTERM") + ttype_is("VT100") + ttype_is("XTERM") + s({IAC, WONT, NAWS}),
       "",
       {"xterm", "vt100"},
       80,
       25,
       true,
       ""},
      {"refusals settle", s({IAC, WONT, TTYPE, IAC, WONT, NAWS}) + "k", "k", {}, 80, 25, true, ""},
      {"names made safe",
       ttype_is("x$(rm -rf)") + s({IAC, WONT, NAWS}),
       "",
       {"x__rm_-rf_"},
       80,
       25,
       false,
       ""},
      {"half a negotiation then keys", s({IAC, SB, TTYPE, 0}) + "abc", "", {}, 80, 25, false, ""},
  };
  for (const Case& c : cases)
    for (bool bytewise : {false, true}) {
      Result r = Negotiate(c.in, bytewise);
      std::string what = std::string(c.name) + (bytewise ? " (byte by byte)" : "");
      EXPECT_EQ(r.keys, c.keys) << what;
      EXPECT_EQ(r.types, c.types) << what;
      EXPECT_EQ(r.cols, c.cols) << what;
      EXPECT_EQ(r.rows, c.rows) << what;
      // Only a true is checked; a false in the table asserts nothing.
      if (c.settled) {
        EXPECT_TRUE(r.settled) << what;
      }
      if (!c.wire_has.empty()) {
        EXPECT_NE(r.wire.find(c.wire_has), std::string::npos) << what;
      }
    }
}

TEST(TelnetProtocol, OutputEscapesIacAndHugeInputStaysBounded) {
  TelnetProtocol p;
  p.wire().clear();
  p.send(s({'a', IAC, 'b'}));
  EXPECT_EQ(p.wire(), s({'a', IAC, IAC, 'b'}));
  // A 10 MB terminal type: no growth, no name beyond the bound, and the connection goes on.
  std::string huge = s({IAC, SB, TTYPE, 0}) + std::string(10 << 20, 'A') + s({IAC, SE}) + "ok";
  p.receive(huge);
  EXPECT_LE(p.terminal_type().size(), TelnetProtocol::kMaxTypeLength);
  // Taking the input here also empties it, so the count further down covers the junk's keys alone.
  EXPECT_NE(p.take_input().find("ok"), std::string::npos);
  // Random junk never crashes and never yields more keys than bytes.
  std::string junk;
  // A fixed seed gives the same junk on each run. The product may wrap, as unsigned arithmetic
  // allows, and bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
  unsigned x = 12345;
  for (int i = 0; i < 200000; ++i) junk += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  p.receive(junk);
  EXPECT_LE(p.take_input().size(), junk.size());
  EXPECT_LE(p.terminal_types().size(), TelnetProtocol::kMaxTypes);
}

TEST(CharsetDecision, ByTerminalTypeAndByTheCursorReport) {
  struct {
    const char* term;
    const char* charset;
  } types[] = {{"ansi", "cp437"},
               {"ansi-bbs", "cp437"},
               {"syncterm", "cp437"},
               {"pcansi", "cp437"},
               {"xterm-256color", "utf8"},
               {"tmux-256color", "utf8"},
               {"screen", "utf8"},
               {"linux", "utf8"},
               {"vt100", "utf8"},
               {"", ""},
               {"unknown", ""}};
  for (auto& t : types) EXPECT_EQ(Session::charset_for_terminal(t.term), t.charset) << t.term;
  size_t end = 0;
  // end is one past the R: this report alone is 6 bytes, and in the next one 5 typed characters
  // and a 7-byte report give 12.
  EXPECT_EQ(Session::reported_column("\x1b[1;4R", &end), 4);
  EXPECT_EQ(end, 6u);
  EXPECT_EQ(Session::reported_column("typed\x1b[12;2Rmore", &end), 2);
  EXPECT_EQ(end, 12u);
  // An arrow key, then a report cut off before its column: no column to tell, so -1. The last
  // input lacks the row instead.
  EXPECT_EQ(Session::reported_column("\x1b[A\x1b[1;", nullptr), -1);
  EXPECT_EQ(Session::reported_column("\x1b[;4R", nullptr), -1);
}

}  // namespace
}  // namespace serve
