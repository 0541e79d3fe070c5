// q-vga.q: shows one picture in the terminal until a key is pressed.
#include <cstdio>
#include <cstring>
#include <string>

#include "picview/picture.h"
#include "picview/term_picture.h"
#include "platform/terminal/term_query.h"
#include "picview/tty_session.h"

extern char** environ;

namespace {

constexpr int kMaxGuardMs = 60000;

void Usage(FILE* to) {
  std::fputs(
      "Usage: q-vga.q FILE [NUMBER]\n"
      "Shows the picture FILE (PCX, or another format SDL2_image reads but XCF and GIF) in\n"
      "the terminal, scaled to fit and centred, until a key is pressed; then gives the\n"
      "terminal back. Pictures too large to decode in 256 MB are refused.\n"
      "The terminal decides the drawing: sixels or the kitty protocol where it shows them\n"
      "and tells its cell size, coloured block symbols otherwise.\n"
      "\n"
      "NUMBER  milliseconds (0-60000, default 0) during which keys are ignored after the\n"
      "        picture appears, so a key typed ahead does not close it unseen.\n"
      "        The viewer shell passes 500.\n"
      "\n"
      "Exit status: 0 shown, 1 the picture could not be read or no terminal, 2 bad usage.\n",
      to);
}

// Accepts digits only, and leaves out untouched on failure. Testing the limit after each digit
// keeps v at 600009 or less, so a long string of digits cannot overflow it.
bool ParseNumber(const char* s, int& out) {
  if (!*s) return false;
  long v = 0;
  for (const char* p = s; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > kMaxGuardMs) return false;
  }
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
                    std::strcmp(argv[1], "/?") == 0)) {
    Usage(stdout);
    return 0;
  }
  int guard_ms = 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !ParseNumber(argv[2], guard_ms))) {
    Usage(stderr);
    return 2;
  }
  std::string path = picview::ResolveName(argv[1]);
  picview::Picture pic;
  // Stands when ResolveName returns nothing, because LoadPicture is then not called.
  std::string error = "file not found";
  bool loaded = !path.empty() && picview::LoadPicture(path, pic, error);
  // Printed before the session opens, while the terminal is still in its normal state. The
  // no-terminal message below is therefore needed only when loading worked.
  if (!loaded) std::fprintf(stderr, "q-vga.q: %s: %s\n", argv[1], error.c_str());
  picview::TtySession tty;
  if (!tty.ok()) {
    if (loaded) std::fprintf(stderr, "q-vga.q: no terminal to show the picture on\n");
    return 1;
  }
  // Asked once, in the session's raw mode; a key typed meanwhile counts as the key.
  std::string typed;
  pc::TermCaps found = pc::detect_term_caps(tty.fd(), pc::term_env_from_process(), &typed);
  // Goes to wait_key too, so it fetches the geometry on each call instead of keeping the first
  // one. The query result in found is reused, not asked for again.
  auto draw = [&] {
    picview::Geometry g = tty.geometry();
    if (!loaded) {
      // Standard error may go nowhere the visitor looks; say it on the screen too.
      std::string line = std::string("cannot show ") + argv[1] + ": " + error;
      for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // no sequences from a name
      }
      if (static_cast<int>(line.size()) > g.cols) line.resize(g.cols);
      // Centres the line: 30 bytes in 80 columns start at 1 + 50 / 2 = 26. The cut above keeps the
      // difference from going negative.
      int col = 1 + (g.cols - static_cast<int>(line.size())) / 2;
      tty.write("\x1b[0m\x1b[2J\x1b[" + std::to_string(g.rows / 2) + ";" + std::to_string(col) + "H" + line);
      return;
    }
    picview::TermCaps caps = picview::DetectCaps(environ, g, &found);
    tty.write("\x1b[0m\x1b[2J" + picview::RenderPicture(pic, caps, g, environ));
  };
  draw();
  // A key caught during the query closes the picture at once only without a guard time. With one,
  // that key is disregarded like others typed ahead, and the wait goes on.
  if (typed.empty() || guard_ms > 0) tty.wait_key(guard_ms, draw);
  tty.restore();
  // A failed load still exits with 1, even though its message was shown and a key awaited.
  return loaded ? 0 : 1;
}
