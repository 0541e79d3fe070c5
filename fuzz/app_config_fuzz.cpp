// groupapp's configuration file: its 40 lines read, then each put on the screen as the
// screen block it should be, at a place the input chooses (partly off the screen too).
#include <cstdint>
#include <string>

#include "app/group_app.h"
#include "platform/errors.h"
#include "fuzz/fuzz_support.h"
#include "testkit/harness.h"
#include "screenlib/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::write_file("q-app.q", bytes);
  pc::TestMachine t;
  groupapp::GroupApp app(t.m);
  try {
    app.ReadConfiguration();
  } catch (const pc::RuntimeError& e) {
    fuzz::check(e.code() == pc::err::kInputPastEnd, "a short file is input past end");
    return 0;
  }
  screenlib::Console& con = app.con;
  const std::string* blocks[] = {&app.frameTable[1], &app.closingCorner,  &app.introUpper[1],
                                 &app.introLower[4], &app.menuPicture,    &app.upFrames[2],
                                 &app.downFrames[3], &app.enterFrames[4], &app.background,
                                 &app.artistPicture, &app.coderPicture,   &app.requestPicture};
  int k = 0;
  for (const std::string* b : blocks) {
    int row = -30 + static_cast<int>(static_cast<uint8_t>(bytes[k++ % bytes.size()]) % 60);
    int col = 1 + static_cast<int>(static_cast<uint8_t>(bytes[k++ % bytes.size()]) % 80);
    try {
      con.PutBlock(*b, row, col);
    } catch (const pc::RuntimeError& e) {
      fuzz::check(e.code() != 0, "error code");
    }
    // What is on the screen comes back as a block of its own size and goes back unchanged.
    std::string whole = con.GetBlock(1, 1, 25, 80);
    con.PutBlock(whole, 1, 1);
    fuzz::check(con.GetBlock(1, 1, 25, 80) == whole, "block round trip");
  }
  return 0;
}
