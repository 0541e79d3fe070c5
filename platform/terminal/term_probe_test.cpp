// Finding out what a terminal can do: its answers told from typed keys, and the capabilities
// decided from the user's setting, the environment, the terminfo entry and the answers.
#include "platform/terminal/term_probe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/terminal/term_description.h"
#include "platform/terminal/term_query.h"

namespace pc {
namespace {

// A primary device attributes answer. The cases append it to a stream that should count as
// complete, so leaving it out is how a case stands for a terminal that has not finished or stays
// silent.
constexpr char kDa1[] = "\x1b[?62;22c";
// What xterm sends back for the queries, and what a terminal that knows only the device
// attributes sends.
const std::string kXtermAnswers =
    std::string("\x1bP1$r0;38:2::12:34:56m\x1b\\") + "\x1bP1+r524742=382F382F38\x1b\\" +
    "\x1bP1+r5463\x1b\\" + "\x1bP1+r636f6c6f7273=323536\x1b\\" + "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\" + kDa1;

// Each row goes through parse_probe_input in a single call. It fixes both what was learnt from the
// answers and what is left over, so a byte taken for the wrong side shows up in keys or held.
TEST(TermProbe, AnswersAreToldFromKeys) {
  struct Case {
    const char* what;
    std::string bytes;
    // Passed as more_may_come. It decides what becomes of an unfinished tail: true holds it back,
    // false treats the input as final.
    bool more;
    bool done, sgr_rgb, palette;
    // Three-way values: -1 means no answer came, while 0 in tcap_rgb means the terminal refused
    // the request. The refused row expects 0 for RGB and still -1 for the number of colours.
    int tcap_rgb, tcap_colors;
    std::string keys;
    // Counts bytes at the end of the input that are in neither the keys nor the answers. The
    // caller has to present them again with the next read.
    size_t held;
  };
  // In the unfinished row the x is a key and the 15 bytes from ESC P to the final 12 are held. The
  // same kind of tail with more set to false is not held: a bare ESC P comes back as keys. An
  // answer that has begun and is then broken by an arrow key is dropped, and only the arrow and
  // the x survive. Malformed reports are also swallowed, leaving the values at false and -1, so
  // that their bytes do not reach the program as typing.
  const Case cases[] = {
      {"xterm, all answers", kXtermAnswers, true, true, true, true, 1, 256, "", 0},
      {"silence", "", false, false, false, false, -1, -1, "", 0},
      {"only the device attributes", kDa1, true, true, false, false, -1, -1, "", 0},
      {"colour read back as 256 colours", std::string("\x1bP1$r0;38;5;23m\x1b\\") + kDa1, true, true, false,
       false, -1, -1, "", 0},
      {"semicolon form, no colour space", std::string("\x1bP1$r38;2;12;34;56m\x1b\\") + kDa1, true, true,
       true, false, -1, -1, "", 0},
      {"request refused", std::string("\x1bP0$r\x1b\\\x1bP0+r524742\x1b\\") + kDa1, true, true, false, false,
       0, -1, "", 0},
      {"answers ended by a bare ESC", std::string("\x1b]4;1;rgb:cdcd/0000/0000\x1b") + kDa1, true, true,
       false, true, -1, -1, "", 0},
      {"an answer cut short by a key", "\x1b]4;1;rg\x1b[Ax", false, false, false, false, -1, -1, "\x1b[Ax",
       0},
      {"palette answered with BEL", std::string("\x1b]4;1;rgb:aa/00/00\x07") + kDa1, true, true, false, true,
       -1, -1, "", 0},
      {"keys typed before and after", std::string("a\x1b[A") + kDa1 + "b\x1b[3~", true, true, false, false,
       -1, -1,
       "a\x1b[A"
       "b\x1b[3~",
       0},
      {"an answer not finished yet is held", std::string("x\x1bP1$r0;38:2::12"), true, false, false, false,
       -1, -1, "x", 15},
      {"held at the deadline: keys after all", "\x1bP", false, false, false, false, -1, -1, "\x1bP", 0},
      {"a lone Esc at the end is held", "q\x1b", true, false, false, false, -1, -1, "q", 1},
      {"garbage in a report", std::string("\x1bP1$rzz;38:2m\x1b\\\x1bP1+rZZ=\x1b\\") + kDa1, true, true,
       false, false, -1, -1, "", 0},
      // Only the primary device attributes end the answers: not the secondary ones, not a
      // cursor report with a private marker, not a key that ends in c.
      {"secondary attributes are no end", "\x1b[>41;351;0c", true, false, false, false, -1, -1,
       "\x1b[>41;351;0c", 0},
      {"private cursor report is no end", "\x1b[?6;1R", true, false, false, false, -1, -1, "\x1b[?6;1R", 0},
      {"a sequence ending in c is no end", "\x1b[1;2c", true, false, false, false, -1, -1, "\x1b[1;2c", 0},
      {"bytes after the device attributes are keys", std::string(kDa1) + "\x1bP", true, true, false, false,
       -1, -1, "\x1bP", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeInput in = parse_probe_input(c.bytes, c.more);
    EXPECT_EQ(in.answers.done, c.done);
    EXPECT_EQ(in.answers.sgr_rgb, c.sgr_rgb);
    EXPECT_EQ(in.answers.palette, c.palette);
    EXPECT_EQ(in.answers.tcap_rgb, c.tcap_rgb);
    EXPECT_EQ(in.answers.tcap_colors, c.tcap_colors);
    EXPECT_EQ(in.keys, c.keys);
    EXPECT_EQ(in.held, c.held);
  }
}

// Reads from a terminal can end at any byte, so every possible cut is tried, in the middle of an
// escape sequence too. The k and z at either end show that keys are neither lost nor repeated.
TEST(TermProbe, SplittingTheAnswersNeverChangesWhatIsFound) {
  const std::string all = "k" + kXtermAnswers + "z";
  // The bounds include 0 and the full length, so an empty first read and an empty second one are
  // covered.
  for (size_t cut = 0; cut <= all.size(); ++cut) {
    ProbeInput first = parse_probe_input(all.substr(0, cut), true);
    // The held tail is read again with what follows, as the presenter does.
    std::string keys = first.keys;
    // Stepping back by held joins the two halves of a split answer. With a cut at 3 the first read
    // is k, ESC, P; the last two bytes are held, and the second parse starts at 1, not at 3.
    ProbeInput rest = parse_probe_input(all.substr(cut - first.held), false);
    // Once the first part holds the device attributes, whatever follows the cut is typing and is
    // taken as it stands. Otherwise the second parse supplies the remaining keys.
    keys += first.answers.done ? all.substr(cut) : rest.keys;
    EXPECT_EQ(keys, "kz") << cut;
    EXPECT_TRUE(first.answers.done || rest.answers.done) << cut;
  }
}

// Rows pair an environment and a terminfo description with a set of answers, so that each shows
// which source wins. The repeat and erase capabilities are checked separately below, as they also
// depend on multiplexers and on bce.
TEST(TermProbe, CapabilitiesFromSettingEntryAndAnswers) {
  // Fields not named keep their defaults, so this entry claims no RGB, no OSC 4 and no ech. The
  // variants below each change only what their rows are about.
  TermDescription xterm{.found = true, .cup = true, .bce = true, .smcup = true, .colors = 8, .rep = true};
  TermDescription xterm256 = xterm;
  xterm256.colors = 256;
  xterm256.osc4 = true;
  TermDescription direct = xterm;
  direct.rgb = true;
  // 1 << 24 is 16777216 colours with the rgb flag still false: the number alone has to be enough
  // for 24-bit colour.
  TermDescription direct16m = xterm;
  direct16m.colors = 1 << 24;
  // Unlike xterm's, this entry has neither bce nor rep, which is why the rows using it expect both
  // to be false.
  TermDescription screen{.found = true, .cup = true, .smcup = true, .colors = 8};
  TermDescription screen256 = screen;
  screen256.colors = 256;
  // No smcup here, so the console row expects no alternate screen.
  TermDescription console{.found = true, .cup = true, .bce = true, .colors = 8};
  // Silent differs from da1_only in done: the first never reached the end of the answers, the
  // second reached it and had nothing else to say.
  ProbeAnswers silent;
  ProbeAnswers da1_only{.done = true};
  ProbeAnswers rgb{.done = true, .sgr_rgb = true, .palette = true};
  ProbeAnswers tcap{.done = true, .tcap_rgb = 1};
  ProbeAnswers palette{.done = true, .palette = true};
  ProbeAnswers colours256{.done = true, .tcap_colors = 256};
  using D = ColourDepth;
  struct Case {
    const char* what;
    TermEnv env;
    TermDescription d;
    // nullptr stands for a terminal that was not asked, which is distinct from one that was asked
    // and stayed silent.
    const ProbeAnswers* a;
    D depth;
    bool vga_palette, bce, alt_screen, rep, bold_bright;
  };
  // The user's setting of 16 wins over both COLORTERM and a 24-bit answer, and still uses the
  // palette because the terminal answered the palette query. A setting of 256 leaves the palette
  // alone even though the entry has OSC 4. With no entry at all, the name ending in 256color gives
  // 256 colours, and bce and an alternate screen are assumed but rep is not. GNU screen gets no
  // alternate screen although its entry has smcup. The st and mlterm rows expect 24-bit colour
  // from the name, although the answers do not confirm it.
  const Case cases[] = {
      {"xterm, nothing answered", {.term = "xterm"}, xterm, &silent, D::k16, false, true, true, true, false},
      {"xterm reads 24-bit back", {.term = "xterm"}, xterm, &rgb, D::k24bit, false, true, true, true, false},
      {"xterm names RGB", {.term = "xterm"}, xterm, &tcap, D::k24bit, false, true, true, true, false},
      {"16 colours, palette settable",
       {.term = "xterm"},
       xterm,
       &palette,
       D::k16,
       true,
       true,
       true,
       true,
       false},
      {"256 colours by answer",
       {.term = "xterm"},
       xterm,
       &colours256,
       D::k256,
       false,
       true,
       true,
       true,
       false},
      {"entry with RGB",
       {.term = "xterm-direct"},
       direct,
       nullptr,
       D::k24bit,
       false,
       true,
       true,
       true,
       false},
      {"entry with 256 and OSC 4",
       {.term = "xterm-256color"},
       xterm256,
       &da1_only,
       D::k256,
       true,
       true,
       true,
       true,
       false},
      {"COLORTERM",
       {.term = "xterm", .colorterm = "truecolor"},
       xterm,
       nullptr,
       D::k24bit,
       false,
       true,
       true,
       true,
       false},
      {"COLORTERM 24bit",
       {.term = "xterm-256color", .colorterm = "24bit"},
       xterm256,
       nullptr,
       D::k24bit,
       false,
       true,
       true,
       true,
       false},
      {"tmux's own entry, outside TMUX",
       {.term = "tmux-256color"},
       screen,
       nullptr,
       D::k24bit,
       false,
       false,
       true,
       false,
       false},
      {"override beats all",
       {.term = "xterm", .colorterm = "truecolor", .qpack_colours = "16"},
       xterm,
       &rgb,
       D::k16,
       true,
       true,
       true,
       true,
       false},
      {"override 256: no palette",
       {.term = "xterm-256color", .qpack_colours = "256"},
       xterm256,
       nullptr,
       D::k256,
       false,
       true,
       true,
       true,
       false},
      {"GNU screen",
       {.term = "screen", .sty = "1.pts-0"},
       screen,
       &da1_only,
       D::k16,
       false,
       false,
       false,
       false,
       false},
      {"GNU screen, 256 colours: not tmux",
       {.term = "screen-256color", .sty = "1.pts-0"},
       screen256,
       &da1_only,
       D::k256,
       false,
       false,
       false,
       false,
       false},
      {"tmux's screen entry",
       {.term = "screen", .tmux = "/tmp/t,1,0"},
       screen,
       nullptr,
       D::k24bit,
       false,
       false,
       true,
       false,
       false},
      {"console", {.term = "linux"}, console, nullptr, D::k16, false, true, false, false, true},
      {"no entry",
       {.term = "rxvt-unicode-256color"},
       TermDescription{},
       &silent,
       D::k256,
       false,
       true,
       true,
       false,
       false},
      {"no entry, 24-bit answered",
       {.term = "foot"},
       TermDescription{},
       &rgb,
       D::k24bit,
       false,
       true,
       true,
       false,
       false},
      {"entry with 16M colours",
       {.term = "xterm-direct"},
       direct16m,
       nullptr,
       D::k24bit,
       false,
       true,
       true,
       true,
       false},
      {"st, silent on 24-bit",
       {.term = "st-256color"},
       xterm256,
       &palette,
       D::k24bit,
       false,
       true,
       true,
       true,
       false},
      {"mlterm, the same", {.term = "mlterm"}, xterm, &da1_only, D::k24bit, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TermCaps caps = decide_caps(c.env, c.d, c.a);
    EXPECT_EQ(caps.depth, c.depth);
    EXPECT_EQ(caps.vga_palette, c.vga_palette);
    EXPECT_EQ(caps.bce, c.bce);
    EXPECT_EQ(caps.alt_screen, c.alt_screen);
    EXPECT_EQ(caps.rep, c.rep);
    EXPECT_EQ(caps.bold_bright, c.bold_bright);
  }
  // Repeats: not through tmux or screen whatever TERM says (tmux repeats ASCII only); after a
  // multi-byte glyph only in xterm itself.
  struct Rep {
    const char* what;
    TermEnv env;
    // rep_wide is the stricter of the two: it covers repeating a glyph of several bytes, and no
    // row has it without rep.
    bool rep, rep_wide;
  };
  // Every row is decided with the same description, which has rep, so any difference comes from
  // the environment. The last row sets neither tmux nor sty: the TERM name starting with screen is
  // enough to turn repeats off.
  const Rep reps[] = {
      {"xterm", {.term = "xterm-256color", .xterm_version = "XTerm(379)"}, true, true},
      {"another terminal with xterm's entry", {.term = "xterm-256color"}, true, false},
      {"tmux with TERM=xterm-256color",
       {.term = "xterm-256color", .tmux = "/tmp/t,1,0", .xterm_version = "XTerm(379)"},
       false,
       false},
      {"screen with TERM=xterm-256color", {.term = "xterm-256color", .sty = "1.pts-0"}, false, false},
      {"screen's entry", {.term = "screen.xterm-256color"}, false, false},
  };
  for (const Rep& r : reps) {
    TermCaps caps = decide_caps(r.env, xterm256, nullptr);
    EXPECT_EQ(caps.rep, r.rep) << r.what;
    EXPECT_EQ(caps.rep_wide, r.rep_wide) << r.what;
  }
  // Erasing characters only with bce: elsewhere the erased cells take the default colours.
  TermDescription erases = xterm, erases_no_bce = screen;
  // Both entries now offer ech and differ in bce, which isolates the second condition. The
  // unchanged xterm entry below covers the opposite case, bce without ech.
  erases.ech = erases_no_bce.ech = true;
  EXPECT_TRUE(decide_caps({.term = "xterm"}, erases, &silent).ech);
  EXPECT_FALSE(decide_caps({.term = "xterm"}, xterm, &silent).ech);
  EXPECT_FALSE(decide_caps({.term = "screen"}, erases_no_bce, &silent).ech);
}

// A query costs start-up time and may be printed by a terminal that does not know it. These cases
// fix when it is skipped: the depth is already settled, or the terminal cannot take the question.
TEST(TermProbe, AsksOnlyWhereTheAnswerCanChangeSomething) {
  TermDescription xterm{.found = true, .cup = true, .bce = true, .smcup = true, .colors = 8};
  TermDescription osc4 = xterm;
  osc4.osc4 = true;
  TermDescription direct = xterm;
  direct.rgb = true;
  // The entry is found but lacks cursor addressing. That is a definite no, unlike an empty
  // description, where nothing is known.
  TermDescription no_cup{.found = true, .colors = 8};
  EXPECT_TRUE(should_probe({.term = "xterm"}, xterm));
  EXPECT_TRUE(should_probe({}, TermDescription{}));  // no TERM: ask
  EXPECT_FALSE(should_probe({.term = "xterm-direct"}, direct));
  EXPECT_FALSE(should_probe({.term = "xterm", .colorterm = "truecolor"}, xterm));
  EXPECT_FALSE(should_probe({.term = "xterm", .qpack_colours = "256"}, xterm));
  EXPECT_TRUE(should_probe({.term = "xterm", .qpack_colours = "16"}, xterm));  // the palette may be settable
  EXPECT_TRUE(should_probe({.term = "xterm", .qpack_colours = "16"}, osc4));   // and its colours to give back
  EXPECT_FALSE(should_probe({.term = "xterm", .qpack_colours = "24bit"}, osc4));
  // The description passed is xterm's, which would otherwise be worth asking about, so the name
  // linux alone stops the queries.
  EXPECT_FALSE(should_probe({.term = "linux"}, xterm));  // the console prints what it does not know
  EXPECT_FALSE(should_probe({.term = "dumb"}, TermDescription{}));
  EXPECT_FALSE(should_probe({.term = "glass"}, no_cup));
  // A BBS terminal would show the queries as text.
  EXPECT_FALSE(should_probe({.term = "ansi", .qpack_charset = "cp437"}, xterm));
  // COLORTERM asks for 24-bit colour, and the entry has both OSC 4 and smcup. The cp437 setting
  // has to override all three, giving 16 colours, no palette change and no alternate screen.
  TermCaps bbs =
      decide_caps({.term = "xterm", .colorterm = "truecolor", .qpack_charset = "cp437"}, osc4, nullptr);
  EXPECT_TRUE(bbs.cp437);
  EXPECT_EQ(bbs.depth, ColourDepth::k16);
  EXPECT_FALSE(bbs.vga_palette);
  EXPECT_FALSE(bbs.alt_screen);
  EXPECT_FALSE(decide_caps({.term = "xterm"}, xterm, nullptr).cp437);

  // dumb is refused by its name: the description is empty, and the same empty description is
  // accepted for unknown-thing and for an unset TERM below. A missing entry is therefore no reason
  // to refuse, while an entry without cursor addressing is.
  EXPECT_NE(unusable_reason({.term = "dumb"}, TermDescription{}).find("TERM=dumb"), std::string::npos);
  EXPECT_NE(unusable_reason({.term = "glass"}, no_cup).find("cursor"), std::string::npos);
  EXPECT_EQ(unusable_reason({.term = "xterm"}, xterm), "");
  EXPECT_EQ(unusable_reason({.term = "unknown-thing"}, TermDescription{}), "");
  EXPECT_EQ(unusable_reason({}, TermDescription{}), "");
}

// The other tests build descriptions by hand; this one reads real entries, so it depends on the
// terminfo database of the machine it runs on.
TEST(TermProbe, EntriesReadFromTheDatabase) {
  // Entries of ncurses-base, on every Debian machine.
  TermDescription x = read_term_description("xterm-256color");
  EXPECT_TRUE(x.found && x.cup && x.bce && x.smcup && x.rep && x.osc4 && x.ech);
  EXPECT_EQ(x.colors, 256);
  TermDescription s = read_term_description("screen");
  EXPECT_TRUE(s.found && s.cup);
  EXPECT_FALSE(s.bce);
  TermDescription l = read_term_description("linux");
  EXPECT_FALSE(l.osc4);  // its palette sequence is its own, not OSC 4
  TermDescription d = read_term_description("dumb");
  // found and cup are separate facts: dumb has an entry, and that entry is what says the cursor
  // cannot be addressed.
  EXPECT_TRUE(d.found);
  EXPECT_FALSE(d.cup);
  EXPECT_FALSE(read_term_description("no-such-terminal").found);
  // An unset TERM arrives as a null pointer and must give the same result as an unknown name.
  EXPECT_FALSE(read_term_description(nullptr).found);
}

TEST(TermProbe, ThePaletteIsGivenBackAsTheTerminalAnsweredIt) {
  // Two, four and one hex digits a component; an entry beyond 15 and a bad one are ignored.
  ProbeInput in = parse_probe_input(std::string("\x1b]4;3;rgb:cd/cd/00\x1b\\\x1b]4;4;rgb:0000/0000/eeee\x07"
                                                "\x1b]4;5;rgb:f/0/f\x1b\\\x1b]4;99;rgb:1/2/3\x1b\\"
                                                "\x1b]4;6;rgb:zz/00/00\x1b\\") +
                                        kDa1,
                                    false);
  EXPECT_TRUE(in.answers.palette);
  // Bits 3, 4 and 5 make 8 + 16 + 32 = 56, or 0x38. Entry 99 has no bit in the mask, and entry 6
  // with its bad digits must not set one.
  EXPECT_EQ(in.answers.palette_known, 0x38u);
  EXPECT_EQ(in.answers.palette_rgb[3], 0xCDCD00u);
  // Four digits are reduced to eight bits, eeee to ee.
  EXPECT_EQ(in.answers.palette_rgb[4], 0x0000EEu);
  // One digit is scaled to the full range, so f becomes ff and not 0f.
  EXPECT_EQ(in.answers.palette_rgb[5], 0xFF00FFu);
  // Whatever width the terminal answered in, entries are written back with two digits a component,
  // in rising order and after the reset. The reset has to come first, or it would undo the entries
  // just restored.
  std::string back = palette_restore_sequence(&in.answers);
  EXPECT_EQ(back, std::string(kPaletteResetSequence) +
                      "\x1b]4;3;rgb:cd/cd/00\x1b\\\x1b]4;4;rgb:00/00/ee\x1b\\" +
                      "\x1b]4;5;rgb:ff/00/ff\x1b\\");
  EXPECT_EQ(palette_restore_sequence(nullptr), kPaletteResetSequence);  // not asked: the reset alone
}

// Every one of the 16 entries comes back, whether answered in one string or across reads.
TEST(TermProbe, AllSixteenEntriesAreGivenBack) {
  // Gives every entry a colour of its own, so that a swapped or skipped one is noticed. Entry 10,
  // for example, is a1/f5/46. The values stay below 256 for n up to 15, so two digits always
  // suffice.
  auto entry = [](int n) {
    char e[48];
    std::snprintf(e, sizeof e, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\", n, n * 16 + 1, 255 - n, n * 7);
    return std::string(e);
  };
  std::string answers, want = kPaletteResetSequence;
  // An answer and the sequence that sets an entry have the same form, so one string serves both as
  // input and as the expected output.
  for (int n = 0; n < 16; ++n) answers += entry(n), want += entry(n);
  ProbeInput whole = parse_probe_input(answers + kDa1, false);
  EXPECT_EQ(whole.answers.palette_known, 0xFFFFu);
  EXPECT_EQ(palette_restore_sequence(&whole.answers), want);
  // Half of them, then the rest in a later read.
  size_t half = answers.find("\x1b]4;8;");
  ProbeAnswers a = parse_probe_input(answers.substr(0, half), false).answers;
  // merge has to add to the known entries, not replace them: 0x00FF from the first half and 0xFF00
  // from the second give all sixteen.
  merge(a, parse_probe_input(answers.substr(half) + kDa1, false).answers);
  EXPECT_EQ(palette_restore_sequence(&a), want);
}

// PC attributes have blue in the lowest bit and red in the third, while terminals have them the
// other way round. PC brown is 6, binary 110, which becomes 011, entry 3. Entries 14 and 15 add
// the bright colours.
TEST(TermProbe, PaletteSequenceSetsTheVgaColoursInTerminalOrder) {
  const std::string& p = vga_palette_sequence();
  EXPECT_NE(p.find("\x1b]4;3;rgb:aa/55/00\x1b\\"), std::string::npos);  // PC brown is terminal 3
  EXPECT_NE(p.find("\x1b]4;4;rgb:00/00/aa\x1b\\"), std::string::npos);  // PC blue is terminal 4
  EXPECT_NE(p.find("\x1b]4;14;rgb:55/ff/ff\x1b\\"), std::string::npos);
  EXPECT_NE(p.find("\x1b]4;15;rgb:ff/ff/ff\x1b\\"), std::string::npos);
}

// The picture viewer asks a terminal that is still in its user's settings: echo and line
// editing go off for the queries only, and come back whether or not it answered.
TEST(TermQuery, DetectionPutsTheTerminalsSettingsBack) {
  int master = -1, slave = -1;
  // The test holds both ends of a pseudo-terminal: the slave is what the program sees, and the
  // master is where the terminal would be.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  // Turns on just what the detection switches off, and VMIN is 1 where the detection sets 0, so
  // settings left behind would differ from before.
  before.c_lflag |= ECHO | ICANON;
  before.c_cc[VMIN] = 1;
  before.c_cc[VTIME] = 0;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  TermEnv env;
  env.term = "xterm";
  // Without a probe the settings would never be touched and the comparisons below would prove
  // nothing.
  ASSERT_TRUE(should_probe(env, read_term_description(env.term)));
  std::string keys;
  // Nothing answers on the master, so this call runs to the probe's deadline. It is the harder
  // case: the settings must come back without any answer.
  detect_term_caps(slave, env, &keys);
  std::string sent;
  char buf[4096];
  // The queries were written before the detection returned, so a poll with no wait is enough to
  // collect them, and it ends the loop once the master has nothing more.
  for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 0) > 0;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    sent.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(sent.find(probe_query()), std::string::npos);  // it did ask
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
  close(master);
  close(slave);
}

}  // namespace
}  // namespace pc
