// Reads the 40 pictures of the configuration file.
#include "app/group_app.h"
#include "platform/dos/line_reader.h"

namespace groupapp {

// Reads strictly in file order, because a line carries nothing that names its picture; moving one
// read shifts the pictures after it.
void GroupApp::ReadConfiguration() {
  pc::dos::LineReader file = pc::dos::LineReader::open(kConfigFile);
  for (int k = 1; k <= 13; ++k) {
    frameTable[k] = file.read_line();
    frameTable[26 - k] = frameTable[k];
  }
  closingCorner = file.read_line();
  for (int i = 1; i <= 4; ++i) {
    introUpper[i] = file.read_line();
    introLower[i] = file.read_line();
  }
  menuPicture = file.read_line();
  for (int i = 1; i <= 4; ++i) upFrames[i] = file.read_line();
  for (int i = 1; i <= 4; ++i) downFrames[i] = file.read_line();
  for (int i = 1; i <= 4; ++i) enterFrames[i] = file.read_line();
  background = file.read_line();
  artistPicture = file.read_line();
  coderPicture = file.read_line();
  distroPicture = file.read_line();
  requestPicture = file.read_line();
}

}  // namespace groupapp
