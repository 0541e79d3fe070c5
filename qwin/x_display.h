#pragma once
// For tests and benchmarks of the window: an X server of their own (Xvfb on a display
// number it picks itself), and closing a window as a window manager does when its close
// button is clicked (WM_DELETE_WINDOW). Xlib stays inside the .cpp: its macros clash with
// other headers.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qwin::xtest {

class VirtualDisplay {
 public:
  // Starts xvfb (its path); name() is empty when it did not come up.
  explicit VirtualDisplay(const char* xvfb);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// False when the display cannot be opened.
bool close_x_window(const std::string& display, unsigned long window);

// What the window shows on the screen, 0x00RRGGBB row by row; empty when it cannot be read.
std::vector<uint32_t> grab_x_window(const std::string& display, unsigned long window, int& width,
                                    int& height);

}  // namespace qwin::xtest
