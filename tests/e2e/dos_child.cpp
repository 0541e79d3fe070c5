// A small child program for the command interpreter's end-to-end test: draws its own screen
// with its arguments, then writes a line to standard output, and ends at a key.
#include <cstdio>
#include <string>

#include "platform/program_main.h"

int main(int argc, char** argv) {
  return pc::program_main(argc, argv, [](pc::Machine& m, const std::vector<std::string>& args) {
    std::string text = "CHILD SCREEN";
    for (const auto& a : args) text += " [" + a + "]";
    m.screen.clear(0x17);
    for (size_t i = 0; i < text.size() && i < 80; ++i) m.screen.put(5, static_cast<int>(i), text[i], 0x1F);
    m.present();
    // Lands on the full-screen terminal unless the output went elsewhere.
    std::printf("CHILD STDOUT\n");
    std::fflush(stdout);
    m.wait_char();
    throw pc::ProgramEnd{3};  // the parent does not look at it
  });
}
