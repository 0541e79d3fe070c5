#pragma once
// The screen test: shows every glyph, every colour pair (steady and blinking) and the frame
// characters, and prints the DOS code of each key pressed, so a user can see at a glance
// whether a terminal shows the pack as it should. Esc twice ends it.
#include <string>

#include "platform/machine.h"

namespace pc {

void screentest_flow(Machine& m);

}  // namespace pc
