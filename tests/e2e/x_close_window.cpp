/*
 * Sends the window a WM_PROTOCOLS client message naming WM_DELETE_WINDOW, over a display
 * connection opened for this one call, so that the window's own program decides how to end.
 */
#include "x_close_window.h"

#include <X11/Xlib.h>

namespace e2e {

bool close_x_window(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return true;
}

}  // namespace e2e
