// viewshell's list file: read against a small directory, written back, read again.
// What is read from a written list must be what was written.
#include <cstdint>
#include <set>
#include <string>

#include "platform/errors.h"
#include "fuzz/fuzz_support.h"
#include "testkit/harness.h"
#include "viewshell/shell.h"

namespace {

const char* const kFiles[] = {"A.ANS", "TOWER.ANS", "SONG.MOD", "READ.NFO",
                              "B.LIT", "PIC.GRA",   "P.PCX",    "X.TXT"};

bool same(const viewshell::ListEntry& a, const viewshell::ListEntry& b) {
  return a.fileName == b.fileName && a.title == b.title && a.note == b.note &&
         a.scrollerFlag == b.scrollerFlag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  // The directory's files are made once per process and serve later inputs too, while q-diz.q is
  // replaced for each input.
  static bool files = false;
  if (!files) {
    files = true;
    for (const char* f : kFiles) fuzz::write_file(f, "x");
  }
  fuzz::write_file("q-diz.q", std::string(reinterpret_cast<const char*>(data), size));
  pc::TestMachine t;
  viewshell::Shell first(t.m);
  first.BuildList();
  std::set<std::string> here(std::begin(kFiles), std::end(kFiles));
  std::set<std::string> seen;
  fuzz::check(first.entryCount >= 1, "the quit entry");
  // Entry 1 is the quit entry and names no file, so the walk starts at 2.
  for (int i = 2; i <= first.entryCount; ++i) {
    const viewshell::ListEntry& e = first.list[i];
    fuzz::check(here.count(e.fileName) == 1 && e.fileName != "X.TXT", "a listed file is a known file here");
    fuzz::check(e.title.size() == 30 && e.note.size() == 20, "field widths");
    seen.insert(e.fileName);
  }
  // The set counts a file once however often the list repeats it. Of the 8 names X.TXT is barred
  // above, so 7 distinct ones must be seen.
  fuzz::check(seen.size() >= here.size() - 1, "every file of the directory is listed");

  // A fresh Shell takes its entries from the q-diz.q that the first BuildList left.
  viewshell::Shell second(t.m);
  second.BuildList();
  // Checked before the loop, which indexes both lists by the first one's count.
  fuzz::check(second.entryCount == first.entryCount, "the written list reads back whole");
  for (int i = 2; i <= first.entryCount; ++i)
    fuzz::check(same(first.list[i], second.list[i]), "entry reads back");
  return 0;
}
