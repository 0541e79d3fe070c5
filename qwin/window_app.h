#pragma once
// The window: a program of the pack on a pseudo-terminal, its screen drawn as a VGA draws it,
// the keyboard turned into the keys the pack reads.
#include <string>
#include <vector>

namespace qwin {

struct WindowOptions {
  std::vector<std::string> command;  // the program and its arguments
  std::string dir;                   // where it runs ("": the current directory)
  std::string title;                 // the window's title
  int cell_width = 9;                // 9 or 8 pixels a column
  bool aspect_4_3 = false;
  bool fullscreen = false;
  int scale = 0;           // 0: the largest that fits the desktop
  std::string png_path;    // written after each frame, when set
  std::string trace_path;  // frame, key and program events with their times
};

// Runs until the program ends (or the window is closed and the program has ended after its
// hang-up). Returns the exit status to give: the program's own, 128 + signal, or 1 when the
// window could not open (with a message on stderr).
int run_window(const WindowOptions& options);

}  // namespace qwin
