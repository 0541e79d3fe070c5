#pragma once
// The ANSI interpreter: one pass over the loaded text into an off-screen 400-row screen.
// Both buffers are the fixed static ones of the program's state; nothing here allocates.
#include "glint/glint_state.h"

namespace glint {

// Interprets text_buffer[0, text_count) into virtual_screen (which the caller has zeroed)
// and returns the largest cursor row reached. Characters on rows outside 0-399 are dropped.
// Leaves the cursor and the saved position in the state.
int render_ansi();

}  // namespace glint
