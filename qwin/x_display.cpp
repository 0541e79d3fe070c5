/*
 * Starts an X server for the life of a VirtualDisplay and acts on windows from outside, as a
 * separate X client. The constructor spawns the server and turns the number it reports into a
 * display name, which the two functions can take; each opens its own connection for one call.
 */
#include "qwin/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qwin::xtest {

VirtualDisplay::VirtualDisplay(const char* xvfb) {
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The server finds the pipe's write end at descriptor 3, the number passed after -displayfd.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {xvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
  if (posix_spawn(&pid_, xvfb, &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  // While this copy stayed open, read could not see the pipe end if the server died.
  close(fds[1]);
  // The server writes its display number once it takes connections.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads up to the newline, waiting at most 20 seconds for each byte; "12" makes the name ":12".
  char c;
  while (pid_ > 0 && poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status;
  // Collects the exit status, so no zombie process remains.
  waitpid(pid_, &status, 0);
}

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
  // The request was sent; the window may still be open.
  return true;
}

std::vector<uint32_t> grab_x_window(const std::string& display, unsigned long window, int& width,
                                    int& height) {
  std::vector<uint32_t> px;
  width = height = 0;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return px;
  XWindowAttributes a;
  // XGetImage on a window that is not viewable raises an X error, which by default ends the
  // process.
  if (XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable) {
    XImage* img = XGetImage(d, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
    if (img) {
      width = a.width;
      height = a.height;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) px.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFF);
      XDestroyImage(img);
    }
  }
  XCloseDisplay(d);
  return px;
}

}  // namespace qwin::xtest
