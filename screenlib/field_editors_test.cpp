/*
 * Drives the two line editors with scripted keys and checks the text they give, the cells they
 * draw and where they leave the cursor. The EditField tests compare both its return value and the
 * field it edits in place, since the two differ after Esc and in trailing blanks. The
 * ReadFormField tests set the form's public members first and then read formText and the screen.
 * Keys must be scripted before the call, because neither editor returns until a closing key
 * arrives.
 */
#include <gtest/gtest.h>

#include <vector>

#include "screenlib/test_screen.h"

namespace screenlib {
namespace {

using namespace pc::key;
using testing::Fixture;

class EditFieldKeys : public ::testing::Test, public Fixture {};

TEST_F(EditFieldKeys, KeyTable) {
  // Each case starts from "ABC" in a field of eight cells. For "right then overtype", Right moves
  // to offset 1, x replaces B and y replaces C, giving "Axy". In "right stops at the width", nine
  // Rights end at offset 8, Q is dropped, Left goes to 7 and R lands in the last cell.
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string result, field;
    int cursor_col = 0;  // where the cursor stood when the last key came (0: not looked at)
  } cases[] = {
      {"enter at once", {kEnter}, "ABC", "ABC     "},
      {"esc at once", {kEsc}, "", "ABC     "},
      {"end then type", {kEnd, "D", kEnter}, "ABCD", "ABCD    "},
      {"typing at offset 0 starts afresh", {"Z", kEnter}, "Z", "Z       "},
      {"right then backspace", {kRight, kBackspace, kEnter}, "BC", "BC      "},
      {"right then overtype", {kRight, "x", "y", kEnter}, "Axy", "Axy     "},
      {"del at offset 0", {kDel, kEnter}, "BC", "BC      "},
      {"del after the last cell",
       {kEnd, kRight, kRight, kRight, kRight, kRight, kDel, kEnter},
       "ABC",
       "ABC     "},
      {"right stops at the width; typing there is dropped",
       {kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, "Q", kLeft, "R", kEnter},
       "ABC    R",
       "ABC    R"},
      {"left and backspace at offset 0", {kLeft, kBackspace, kEnter}, "ABC", "ABC     "},
      {"home returns to offset 0", {kEnd, kHome, "Q", kEnter}, "Q", "Q       "},
      {"tab and ctrl keys are typed in", {kEnd, kTab, "\x01", kEnter}, "ABC\t\x01", "ABC\t\x01   "},
      {"other extended keys do nothing", {kF1, kUp, kPgDn, kIns, kEnter}, "ABC", "ABC     "},
      {"esc after edits keeps the edited field", {kEnd, "D", kEsc}, "", "ABCD    "},
      {"a full field puts the cursor past its last cell",
       {kEnd, "D", "E", "F", "G", "H", "I", kEnter},
       "ABCDEFGH",
       "ABCDEFGH",
       18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine and console for each case, so no key, cursor or screen state carries over from
    // the one before.
    pc::TestMachine tm;
    Console cn(tm.m);
    for (const auto& k : c.keys) tm.presenter.script(k);
    std::string field = "ABC     ";
    EXPECT_EQ(cn.EditField(field, 5, 10, 15, 1), c.result);
    EXPECT_EQ(field, c.field);
    if (c.cursor_col) {
      EXPECT_EQ(cn.cursorCol(), c.cursor_col);
    }
    // Fails if the editor returned before it had taken the whole script.
    EXPECT_TRUE(tm.presenter.script_done());
  }
}

TEST_F(EditFieldKeys, FieldIsRedrawnInItsColoursWithTheCursorAtItsOffset) {
  t.keys({kEnd, kBackspace, kEnter});
  std::string field = "ABC     ";
  EXPECT_EQ(con.EditField(field, 5, 10, 14, 4), "AB");
  EXPECT_EQ(t.row(5).substr(9, 8), "AB      ");
  for (int col = 10; col <= 17; ++col) EXPECT_EQ(t.attr(5, col), 0x4E);
  EXPECT_EQ(con.fg(), 14);
  EXPECT_EQ(con.bg(), 4);
  EXPECT_EQ(con.cursorRow(), 5);
  // End gives offset 3, Backspace 2, and the field starts at column 10: 10 + 2 = 12.
  EXPECT_EQ(con.cursorCol(), 12);
  EXPECT_TRUE(screen().cursor_visible);
}

class FormField : public ::testing::Test, public Fixture {
 protected:
  void SetUp() override {
    con.formRow = 8;
    con.formCol = 20;
    con.formMax = 10;
  }
  // The row string counts from 0, so screen column 20 is index 19.
  std::string shown(int n) { return t.row(8).substr(19, n); }
};

TEST_F(FormField, StoresTypedTextAndShowsItInBlueAtTheEnd) {
  t.type("Hello\r");
  con.ReadFormField();
  EXPECT_EQ(con.formText, "Hello");
  EXPECT_EQ(shown(6), "Hello ");
  for (int col = 20; col < 25; ++col) EXPECT_EQ(t.attr(8, col), 0x01);
  EXPECT_EQ(con.fg(), 1);
  EXPECT_EQ(con.bg(), 0);
  // The closing WriteLine leaves the cursor at the start of the row below the field.
  EXPECT_EQ(con.cursorRow(), 9);
  EXPECT_EQ(con.cursorCol(), 1);
}

TEST_F(FormField, MaxOneKeepsTheFirstCharacterUntilBackspace) {
  con.formMax = 1;
  t.type("abc\r");
  con.ReadFormField();
  EXPECT_EQ(con.formText, "a");

  // The a fills the field and b is dropped; Backspace frees the cell for c, and d is dropped
  // again.
  t.type("ab\bcd\r");
  con.ReadFormField();
  EXPECT_EQ(con.formText, "c");
}

TEST_F(FormField, BackspaceOnEmptyTextAndEnterOnEmptyText) {
  // Attribute 0x00 marks untouched cells: Backspace on empty text must draw no dot, which would
  // carry attribute 0x08.
  t.m.screen.clear(0x00);
  t.type("\b\b\r");
  con.ReadFormField();
  EXPECT_EQ(con.formText, "");
  EXPECT_EQ(t.row(8), std::string(80, ' '));
  for (int col = 20; col < 23; ++col) EXPECT_EQ(t.attr(8, col), 0x00);
  EXPECT_EQ(con.cursorRow(), 9);
}

TEST_F(FormField, EscAndTabAreStoredWhileHighCodesAndExtendedKeysAreIgnored) {
  // The codes taken run from 8 to 122: "z" is the last one in and "{", 123, the first one out.
  // Code 5 falls below the range.
  t.keys({kEsc, kTab, "{", "~", "\x7f", "\x80", "\x05", kUp, kLeft, kF1, "z", "x", kEnter});
  con.ReadFormField();
  EXPECT_EQ(con.formText, "\x1b\tzx");
}

TEST_F(FormField, MaskedInputShowsAsterisksAndBackspaceLeavesTheDot) {
  con.formMasked = 1;
  t.type("abc\r");
  con.ReadFormField();
  EXPECT_EQ(con.formText, "abc");
  EXPECT_EQ(shown(4), "*** ");

  t.m.screen.clear();
  t.type("abc\b\r");
  con.ReadFormField();
  EXPECT_EQ(con.formText, "ab");
  EXPECT_EQ(shown(3), "**\xFA");
  // Enter redraws just the remaining text in blue, so the dot beside it keeps its own colour.
  EXPECT_EQ(t.attr(8, 21), 0x01);
  EXPECT_EQ(t.attr(8, 22), 0x08);  // the freed cell's dot, dark grey
}

TEST_F(FormField, BackspaceRedrawsTheTextAndFreesOneCell) {
  // The first Backspace puts its dot at column 23, where d stood, and the second at column 22,
  // where c stood.
  t.type("abcd\b\b");
  t.keys({kEnter});
  con.ReadFormField();
  EXPECT_EQ(con.formText, "ab");
  // The last Backspace's dot stands right after the text; the earlier one is its right neighbour.
  EXPECT_EQ(shown(5), "ab\xFA\xFA ");
}

TEST_F(FormField, IdleStepFollowsEveryPoll) {
  int idles = 0;
  con.formIdle = [&] { ++idles; };
  t.type("ab\r");
  con.ReadFormField();
  EXPECT_EQ(idles, 3);  // each scripted key comes at one poll

  idles = 0;
  t.presenter.script_at(t.clock.monotonic_us() + 1000000, "\r");
  con.ReadFormField();
  // The bounds are loose around the PC timer's rate of about 18 ticks a second.
  EXPECT_GT(idles, 10);  // about one poll a tick while waiting a second
  EXPECT_LT(idles, 40);
}

}  // namespace
}  // namespace screenlib
