// The list of files: the list file "q-diz.q", the directory scan, the paged list with its
// shine, the status fields, and the title and mask dialogs.
#include <algorithm>

#include "platform/dos/directory.h"
#include "platform/dos/files.h"
#include "platform/dos/line_reader.h"
#include "platform/dos/names.h"
#include "platform/dos/wildcard.h"
#include "platform/keyboard/keyboard.h"
#include "screenlib/dir_search.h"
#include "viewshell/shell.h"

namespace viewshell {

namespace {

const char kDot = '\xF9';
const std::string kNewFileNote = "     -New File-     ";
constexpr int kListRow = 3;
constexpr int kListCol = 26;
// The outer 3s are the colour DrawList gives the selected title, so when the band moves one column
// the character it leaves is already back to normal.
constexpr int kShine[9] = {3, 11, 11, 14, 15, 14, 11, 11, 3};

// The comparison is case-sensitive, so BuildList upper-cases names before asking. The kinds are
// the same six as its directory masks.
bool KnownKind(const std::string& kind) {
  for (const char* k : {"GRA", "NFO", "LIT", "MOD", "PCX", "ANS"}) {
    if (kind == k) return true;
  }
  return false;
}

// Columns first..first+count-1 (1-based) of a line, shorter where the line is.
std::string Columns(const std::string& line, size_t first, size_t count) {
  // substr throws when it starts past the end; a 20-character line asked for column 32 gives ""
  // instead.
  if (line.size() < first) return {};
  return line.substr(first - 1, count);
}

// True when `name` is a file of the directory's DOS view exactly as the directory search
// names it. Requiring the found name to be the name itself keeps wildcards, directories and
// drives out: a list file cannot point the shell at anything else.
bool IsFileHere(const std::string& name, const pc::dos::DirView& here) {
  // The binary search needs the entries sorted by name, and a near match is refused by the final
  // equality test.
  auto at = std::lower_bound(here.entries.begin(), here.entries.end(), name,
                             [](const pc::dos::DirEntry& e, const std::string& n) { return e.name < n; });
  return !name.empty() && at != here.entries.end() && at->name == name;
}

}  // namespace

std::string Fixed(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string PadDots(const std::string& s, size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, kDot);
  return out;
}

std::string NumberText(long n) { return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -n : n) + " "; }

// The last three characters, with no dot required: "INTRO.ANS" gives "ANS", and a name of three
// characters or fewer is its own kind.
std::string Shell::Kind(const std::string& fileName) {
  return fileName.size() <= 3 ? fileName : fileName.substr(fileName.size() - 3);
}

// Entry 1 is the quit line, so files start at 2. The slot must already exist, as nothing is
// resized here.
void Shell::SetQuitEntry() {
  list[1] = ListEntry{"", "QUIT ANSI VIEWER!" + std::string(13, kDot), std::string(20, kDot), 0};
}

// First entry of the last page, counted from 1. If a page held 10, 25 entries would give 21; 20
// would also give 21, an empty page, and so are pulled back to 11.
void Shell::SetLastPageStart() {
  lastPageStart = 1 + kPageSize * (entryCount / kPageSize);
  if (lastPageStart - 1 == entryCount) lastPageStart -= kPageSize;
}

// The list grows but does not shrink here: after entryCount is reset, old entries stay behind it,
// so loops must stop at entryCount and not at the list's size.
void Shell::AddEntry(const ListEntry& e) {
  ++entryCount;
  if (list.size() <= static_cast<size_t>(entryCount)) list.resize(entryCount + 1);
  list[entryCount] = e;
}

void Shell::BuildList() {
  entryCount = 1;
  SetQuitEntry();
  storedNames.clear();
  // One reading of the directory serves the whole build, however long the list file is; the
  // list needs the names alone (sizes and dates are read for the one file a box shows).
  pc::dos::DirView here = pc::dos::read_dir(".", {}, pc::dos::Details::kNamesOnly);
  // Found once: reading and rewriting it by the found path looks nothing up again.
  const auto found = pc::dos::resolve(listFile);
  const bool stored = found.has_value();
  const std::string at = stored ? found->string() : listFile;
  std::string before;
  if (stored) {
    before = pc::dos::read_file(at);
    pc::dos::LineReader in(before);
    while (!in.eof()) {
      std::string line = in.read_line();
      ListEntry e;
      e.fileName = pc::dos::upper_ascii(Columns(line, 32, 13));
      e.fileName = e.fileName.substr(0, e.fileName.find(' '));
      e.scrollerFlag = line.size() >= 47 && line[46] == '1' ? 1 : 0;
      e.title = Fixed(line.substr(0, line.find('[')), 30);
      e.note = Fixed(Columns(line, 50, 20), 20);
      if (IsFileHere(e.fileName, here) && KnownKind(Kind(e.fileName))) {
        AddEntry(e);
        storedNames.insert(e.fileName);
      }
    }
  }
  storedCount = entryCount;
  std::vector<std::string> fcbs;
  fcbs.reserve(here.entries.size());
  for (const auto& e : here.entries) fcbs.push_back(pc::dos::name_fcb(e.name));
  for (const char* mask : {"*.mod", "*.ans", "*.nfo", "*.lit", "*.gra", "*.pcx"}) {
    auto pattern = pc::dos::pattern_fcb(mask);
    for (size_t i = 0; i < here.entries.size(); ++i)
      if (pc::dos::fcb_match(*pattern, fcbs[i])) AddNewFile(here.entries[i].name);
  }
  // Written only when it changed: a start in a large directory rewrites nothing.
  std::string now = ListText();
  if (!stored || now != before) pc::dos::replace_file(at, now);
  SetLastPageStart();
}

void Shell::AddNewFile(const std::string& name) {
  if (storedNames.count(name)) return;
  AddEntry(ListEntry{name, PadDots(name, 30), kNewFileNote, 0});
}

void Shell::ScanDirectory(const std::string& mask) {
  screenlib::SearchBlock blk(64, ' ');
  int result = 0;
  screenlib::FindFirst(con.machine(), blk, mask, 0, result);
  for (; result == 0; screenlib::FindNext(con.machine(), blk, result)) AddNewFile(screenlib::FoundName(blk));
}

std::string Shell::ListText() const {
  std::string out;
  for (int i = 2; i <= entryCount; ++i) {
    const ListEntry& e = list[i];
    out += e.title + "[" + Fixed(e.fileName, 13) + "]" + (e.scrollerFlag ? " 1" : " 0") + " [" + e.note +
           "]\r\n";
  }
  return out;
}

void Shell::SaveList() { pc::dos::replace_file(listFile, ListText()); }

void Shell::DrawList() {
  con.SetColor(1, 0);
  int row = kListRow;
  // Callers may leave current out of range, after a page step or a shorter list; it is brought
  // back here before anything uses it as an index.
  if (current < 1) current = 1;
  if (current > entryCount) current = entryCount;
  con.SetCursor(21, 39);
  if (lastPageStart > current) {
    con.SetColor(26, 0);
    con.WriteText("MORE");
    con.SetColor(1, 0);
  } else {
    con.WriteText("V4.1");
  }
  // The number of entries before the page: with 10 to a page, entry 10 gives 0 and entry 11 gives
  // 10. Rows are blanked only when this changes, since full-width titles overwrite each other.
  int pageStart = kPageSize * ((current - 1) / kPageSize);
  if (pageStart != shownPageStart) {
    for (int r = kListRow; r < kListRow + kPageSize; ++r) {
      con.SetCursor(r, kListCol);
      con.WriteText(std::string(30, ' '));
    }
    shownPageStart = pageStart;
  }
  // Entries past the page would not be drawn: a long list costs no more than a short one.
  for (int i = pageStart + 1; i <= entryCount && row < kListRow + kPageSize; ++i) {
    if (i == current) {
      con.SetColor(3, 0);
      shineText = list[i].title;
      shineRow = row;
    }
    con.SetCursor(row, kListCol);
    con.WriteText(list[i].title);
    con.SetColor(1, 0);
    ++row;
  }
}

void Shell::ShineStep() {
  if (shinePos >= static_cast<int>(shineText.size()) - 10) shineDir = 0;
  if (shinePos < 1) shineDir = 1;
  shinePos += shineDir ? 1 : -1;
  con.ShowCursor(0);
  con.SetCursor(shineRow, kListCol + shinePos);
  for (int i = 0; i < 9; ++i) {
    size_t at = static_cast<size_t>(shinePos) + static_cast<size_t>(i);
    if (at >= shineText.size()) break;
    con.SetColor(kShine[i], 0);
    con.WriteText(shineText.substr(at, 1));
  }
}

void Shell::DrawStatus() {
  con.SetCursor(19, 31);
  con.SetColor(7, 0);
  con.WriteText(list[current].note);
  con.SetColor(15, 0);
  con.SetCursor(21, 29);
  // Both numbers leave out the quit line, so it shows as 0. The blank after a number wipes the old
  // last digit when 10 becomes 9.
  con.WriteText(NumberText(current - 1));
  con.SetCursor(22, 29);
  con.WriteText(NumberText(entryCount - 1));
  con.SetCursor(21, 69);
  con.WriteText(maskName);
}

void Shell::MoveSelection(const std::string& k) {
  if (k.empty()) return;
  int step = 0;
  switch (k.back()) {
    case pc::scan::kPgUp: step = -kPageSize; break;
    case pc::scan::kPgDn: step = kPageSize; break;
    case pc::scan::kRight: step = 1; break;
    case pc::scan::kLeft: step = -1; break;
    case pc::scan::kDown: step = 1; break;
    case pc::scan::kUp: step = -1; break;
    default: return;
  }
  current += step;
  DrawList();
}

void Shell::EditTitle() {
  // Under a mask the list holds only the matching files, and saving it would drop the others from
  // the list file. The quit line has no title to edit.
  if (filterActive == 1 || current == 1) return;
  m.keyboard.trap_off(pc::key::kF1);
  ListEntry& e = list[current];
  con.PutBlock(editBox, 5, 16);
  std::string old = e.title;
  std::string field = e.title;
  std::string result = con.EditField(field, 8, 32, 15, 7);
  e.title = result.empty() ? old : result;
  // A Ctrl-Z in the list file would end it there and lose every later entry's title.
  std::replace(e.title.begin(), e.title.end(), '\x1a', ' ');
  e.title = PadDots(e.title, 30);
  con.ShowCursor(0);
  con.SetCursor(8, 32);
  con.SetColor(8, 0);
  con.WriteText(e.title);
  if (Kind(e.fileName) == "ANS") {
    std::string answer;
    // An empty answer counts as N; anything else but Y or N asks again.
    do {
      std::string field1 = "N";
      answer = con.EditField(field1, 14, 55, 15, 7);
      if (answer.empty()) answer = "N";
    } while (answer != "Y" && answer != "N" && answer != "y" && answer != "n");
    e.scrollerFlag = (answer == "Y" || answer == "y") ? 1 : 0;
  }
  con.ShowCursor(0);
  SaveList();
  ShowMainScreen();
  m.keyboard.trap_on(pc::key::kF1);
}

void Shell::ApplyMask() {
  con.PutBlock(maskBox, 5, 16);
  std::string field(3, kDot);
  std::string mask = "*." + pc::dos::upper_ascii(con.EditField(field, 9, 44, 9, 7));
  // An emptied field changes nothing, while the three dots left as they were bring back the full
  // list.
  if (mask == "*.") {
    ShowMainScreen();
    DrawList();
    return;
  }
  if (mask == "*." + std::string(3, kDot)) {
    maskName = "DEFAULT";
    BuildList();
    filterActive = 0;
    ShowMainScreen();
    DrawList();
    return;
  }
  // Only the quit line is kept, and with storedNames empty every match is added, under its file
  // name instead of its saved title. SaveList is not called, so the list file keeps the full list.
  entryCount = 1;
  storedCount = 1;
  storedNames.clear();
  maskName = mask;
  filterActive = 1;
  ScanDirectory(mask);
  SetLastPageStart();
  ShowMainScreen();
  DrawList();
}

}  // namespace viewshell
