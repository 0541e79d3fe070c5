// qpack-window: the pack in a window of its own, drawn as a VGA text screen.
//
// The window is a terminal on a pseudo-terminal, not a presenter built into the programs: the
// programs run unchanged as its children and talk to a terminal as they always do. The window
// is then one more terminal, as tmux or xterm is, so every program, the viewers and shell
// commands the pack starts included, shows in it the same way.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qwin/program_lookup.h"
#include "qwin/window_app.h"

namespace {

const char kUsage[] =
    "usage: qpack-window [OPTIONS] [PROGRAM [ARGS...]]\n"
    "Runs a program of the pack (viewshell when none is given) in a window that shows it as a\n"
    "VGA text screen. A program named without a path is taken from the pack: the current\n"
    "directory, or else the directory of this program, where it also runs; from PATH otherwise.\n"
    "  --cols8        8 pixels a column (a VGA draws 9)\n"
    "  --aspect       stretch to 4:3 as a VGA monitor showed it\n"
    "  --scale N      N screen pixels a VGA pixel (default: the largest that fits the desktop)\n"
    "  --fullscreen   start full screen (Alt+Enter switches)\n"
    "  --dir DIR      where the program runs (and is looked for first)\n"
    "Environment: QPACK_WINDOW_PNG=FILE writes the window's picture to FILE after each frame.\n";

// The directory this program was started from: the pack's, where the build puts it.
std::string own_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

const char* env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
  qwin::WindowOptions o;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    } else if (a == "--cols8") {
      o.cell_width = 8;
    } else if (a == "--aspect") {
      o.aspect_4_3 = true;
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--scale" && i + 1 < argc) {
      o.scale = std::atoi(argv[++i]);
      if (o.scale < 1 || o.scale > 16) {
        std::fprintf(stderr, "qpack-window: --scale takes 1 to 16\n");
        return 2;
      }
    } else if (a == "--dir" && i + 1 < argc) {
      o.dir = argv[++i];
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "qpack-window: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  // SDL would fall back to a driver that draws nowhere, and the program would run unseen.
  if (!std::getenv("SDL_VIDEODRIVER") && !*env_or_empty("DISPLAY") && !*env_or_empty("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "qpack-window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    return 1;
  }
  for (; i < argc; ++i) o.command.emplace_back(argv[i]);
  if (o.command.empty()) o.command.emplace_back("viewshell");
  std::string& prog = o.command[0];
  std::string name = prog.substr(prog.rfind('/') + 1);
  qwin::ProgramPlace place = qwin::find_program(prog, o.dir, own_dir());
  prog = place.program;
  o.dir = place.dir;
  o.title = name + " - [Q] info pack";
  o.png_path = env_or_empty("QPACK_WINDOW_PNG");
  o.trace_path = env_or_empty("QPACK_WINDOW_TRACE");
  return qwin::run_window(o);
}
