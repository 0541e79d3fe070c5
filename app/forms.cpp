// The four application forms and their application files.
#include "app/group_app.h"
#include "platform/dos/files.h"

namespace groupapp {

namespace {
// 42 + 20 + 15 = 77 characters, shared by the artist and coder forms.
const std::string kNotesHeader = std::string(42, '-') + "[Notes to [Q] Staff]" + std::string(15, '-');
}  // namespace

// Place and length limit travel through the console's members, and the answer comes back in
// formText. It is returned as a copy, because the next field uses the same member again.
std::string GroupApp::Field(int row, int col, int max) {
  con.formRow = row;
  con.formCol = col;
  con.formMax = max;
  con.ReadFormField();
  return con.formText;
}

bool GroupApp::YesNo(int row, int col) {
  for (;;) {
    // An empty answer or another letter falls through both tests, and the same field is asked
    // again.
    std::string a = Field(row, col, 1);
    if (a == "Y" || a == "y") return true;
    if (a == "N" || a == "n") return false;
  }
}

void GroupApp::BeginForm() {
  // The four forms share formLines. Without this, lines that a form skips after a "no" would carry
  // text from the form filled in before.
  for (auto& line : formLines) line.clear();
}

void GroupApp::FinishForm(const char* file, int lines) {
  std::string bytes;
  for (int i = 1; i <= lines; ++i) bytes += formLines[i] + "\r\n";
  // Written aside and renamed over the old file: a failed write keeps the earlier one.
  pc::dos::replace_file(file, bytes);
  FlashScreen();
  DrawPicture(background, 1, 1);
}

void GroupApp::ArtistForm() {
  BeginForm();
  con.ShowCursor(1);
  con.SetColor(7, 0);
  ShutterClose();
  FlashScreen();
  DrawPicture(artistPicture, 1, 1);
  // Corner 1 animates at this position while a field waits, so it has to be set before the first
  // Field call.
  formAnimRow = 2;
  formAnimCol = 5;

  auto& L = formLines;
  // Each assignment asks its question as it runs, so the order of the statements is the order in
  // which the user meets the fields, whatever index the answer is stored under.
  L[1] = "Handle    :[" + Field(4, 37, 41) + "]";
  L[2] = "Real Name :[" + Field(5, 37, 41) + "]";
  L[3] = "Phone #   :[" + Field(6, 37, 41) + "]";
  L[4] = "City/State    :[" + Field(7, 37, 41) + "]";
  L[5] = "Computer Type :[" + Field(8, 37, 41) + "]";
  L[6] = "Years Drawing :[" + Field(9, 37, 41) + "]";
  // Read in a statement of its own: C++ does not fix the order in which the operands of + are
  // evaluated, so with two Field calls in one expression the second board could be asked first.
  std::string firstBoard = Field(13, 7, 34);
  L[7] = "Boards :[" + firstBoard + "," + Field(14, 7, 34) + "]";
  L[8] = "Reference #1 :[" + Field(13, 51, 27) + "]";
  L[9] = "Reference #2 :[" + Field(14, 51, 27) + "]";
  L[10] = "Reference #3 :[" + Field(15, 51, 27) + "]";
  L[11] = "Group Membership #1 :[" + Field(17, 51, 27) + "]";
  L[12] = "Group Membership #2 :[" + Field(18, 51, 27) + "]";
  if (YesNo(17, 19)) {
    // Asked before the board name but written after it, hence index 14 ahead of 13.
    L[14] = "Sites :[" + Field(17, 32, 9) + "]";
    L[13] = "SysOp of :[" + Field(18, 15, 26) + "]";
  }
  L[15] = kNotesHeader;
  L[16] = "[" + Field(21, 4, 74) + "]";
  L[17] = "[" + Field(22, 4, 74) + "]";
  L[18] = "[" + Field(23, 4, 74) + "]";
  FinishForm("q-app1.txt", 18);
}

void GroupApp::CoderForm() {
  BeginForm();
  ShutterClose();
  formAnimRow = 2;
  formAnimCol = 69;
  con.ShowCursor(1);
  con.SetColor(7, 0);
  FlashScreen();
  DrawPicture(coderPicture, 1, 1);

  auto& L = formLines;
  L[1] = "Handle    :[" + Field(2, 20, 46) + "]";
  L[2] = "Real Name :[" + Field(3, 20, 46) + "]";
  L[3] = "Phone #   :[" + Field(4, 20, 46) + "]";
  L[4] = "Time Avail    :[" + Field(5, 20, 46) + "]";
  L[5] = "City/State    :[" + Field(6, 20, 46) + "]";
  L[6] = "Modem Type/Speed :[" + Field(7, 20, 46) + "]";
  L[7] = "Computer Type    :[" + Field(8, 20, 46) + "]";
  L[8] = "Years BBS'ing    :[" + Field(9, 20, 46) + "]";
  L[9] = "Type [Coder/Mod/Etc :[" + Field(10, 23, 43) + "]";
  if (YesNo(12, 19)) {
    L[10] = "BBS information--------------------->";
    L[11] = "Sites :[" + Field(12, 31, 11) + "]";
    L[12] = "SysOp of :[" + Field(13, 10, 32) + "]";
    L[13] = "Board Number :[" + Field(14, 10, 32) + "]";
    L[14] = "Nets         :[" + Field(15, 10, 32) + "]";
    L[15] = std::string(32, '-');
  }
  L[16] = "Reference #1 :[" + Field(13, 45, 34) + "]";
  L[17] = "Reference #2 :[" + Field(14, 45, 34) + "]";
  L[18] = "Reference #3 :[" + Field(15, 45, 34) + "]";
  L[19] = "Board #1 :[" + Field(18, 3, 39) + "]";
  L[20] = "Board #2 :[" + Field(19, 3, 39) + "]";
  L[21] = "Board #3 :[" + Field(20, 3, 39) + "]";
  L[22] = "Affilitaion #1 :[" + Field(18, 45, 34) + "]";
  L[23] = "Affiliation #2 :[" + Field(19, 45, 34) + "]";
  L[24] = "Affiliation #3 :[" + Field(20, 45, 34) + "]";
  L[25] = kNotesHeader;
  L[26] = "[" + Field(22, 3, 76) + "]";
  L[27] = "[" + Field(23, 3, 76) + "]";
  FinishForm("q-app2.txt", 27);
}

void GroupApp::DistroForm() {
  BeginForm();
  ShutterClose();
  formAnimRow = 8;
  formAnimCol = 36;
  con.ShowCursor(1);
  con.SetColor(7, 0);
  FlashScreen();
  DrawPicture(distroPicture, 1, 1);

  auto& L = formLines;
  L[1] = "Handle   :[" + Field(3, 14, 21) + "]";
  L[2] = "First Name :[" + Field(3, 43, 23) + "]";
  L[3] = "Age        :[" + Field(3, 73, 2) + "]";
  L[4] = "City       :[" + Field(4, 12, 11) + "]";
  L[5] = "Years BBS'ing    :[" + Field(4, 40, 2) + "]";
  L[6] = "Years BBS up     :[" + Field(4, 58, 6) + "]";
  L[7] = "State            :[" + Field(4, 73, 2) + "]";
  L[8] = "Affiliations (present)  :[" + Field(5, 30, 45) + "]";
  L[9] = "Affiliations (past)     :[" + Field(6, 30, 45) + "]";
  L[10] = ">---[Notes About BBS]--------------------------<";
  for (int r = 9; r <= 16; ++r) L[r + 2] = Field(r, 7, 27);
  for (int r = 9; r <= 16; ++r) L[r + 10] = Field(r, 48, 27);
  L[27] = ">---[BBS Information]--------------------------<";
  L[28] = "Board Name     :[" + Field(18, 21, 34) + "]";
  con.formMasked = 1;
  L[29] = "New User Password   :[" + Field(18, 62, 13) + "]";
  con.formMasked = 0;
  L[30] = "Board Number Node 1 :[" + Field(19, 21, 14) + "]";
  L[31] = "Board Number Node 2 :[" + Field(20, 54, 14) + "]";
  L[32] = "Board Number Node 3 :[" + Field(19, 54, 14) + "]";
  L[33] = "Board Number Node 4 :[" + Field(20, 21, 14) + "]";
  L[34] = "Computer Type :[" + Field(21, 21, 14) + "]";
  L[35] = "BBS SoftWare  :[" + Field(22, 21, 14) + "]";
  L[36] = "Megs of Ram :[" + Field(21, 54, 2) + "]";
  L[37] = "Hd Space :[" + Field(21, 69, 6) + "]";
  L[38] = "Hours Open :[" + Field(22, 49, 7) + "]";
  L[39] = "Nets       :[" + Field(23, 16, 59) + "]";
  FinishForm("q-app3.txt", 39);
}

void GroupApp::RequestForm() {
  BeginForm();
  ShutterClose();
  con.ShowCursor(1);
  con.SetColor(7, 0);
  FlashScreen();
  DrawPicture(requestPicture, 1, 1);
  formAnimRow = 8;
  formAnimCol = 70;

  auto& L = formLines;
  L[1] = "Request type [" + Field(4, 24, 54) + "]";
  // The label's 21 characters, up to 59 typed ones and the closing bracket can make a line of 81,
  // one more than a screen row holds.
  L[2] = "Request Adressed to [" + Field(6, 19, 59) + "]";
  L[3] = "Request Discription :";
  for (int r = 9; r <= 15; ++r) L[r - 5] = Field(r, 4, 61);
  L[11] = "Additional Information :";
  for (int r = 18; r <= 20; ++r) L[r - 6] = Field(r, 4, 74);
  L[15] = "How to reach me :";
  L[16] = Field(23, 4, 74);
  // The count includes the three headings, and the file has 16 lines even when each answer is
  // empty.
  FinishForm("q-app4.txt", 16);
}

}  // namespace groupapp
