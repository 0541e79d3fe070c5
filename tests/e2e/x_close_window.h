#pragma once
// Asks an X window to close as a window manager does when its close button is clicked
// (WM_DELETE_WINDOW). Kept apart: Xlib's macros clash with other headers.
#include <string>

namespace e2e {

// False when the display cannot be opened.
bool close_x_window(const std::string& display, unsigned long window);

}  // namespace e2e
