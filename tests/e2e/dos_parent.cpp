// A small parent program for the command interpreter's end-to-end test: shows its screen,
// runs the command line given as its arguments, and shows its screen again afterwards.
#include <string>

#include "platform/dos/command.h"
#include "platform/program_main.h"

namespace {

void print(pc::Machine& m, int row, const std::string& text) {
  for (size_t i = 0; i < text.size() && i < 80; ++i) m.screen.put(row, static_cast<int>(i), text[i], 0x1E);
}

}  // namespace

int main(int argc, char** argv) {
  return pc::program_main(argc, argv, [](pc::Machine& m, const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    m.screen.clear(0x07);
    print(m, 0, "PARENT SCREEN");
    print(m, 1, "key to run: " + line);
    m.wait_char();
    m.screen.cursor_row = 3;
    m.screen.cursor_col = 0;
    pc::dos::RunCommand(m, line);
    print(m, 2, "BACK IN THE PARENT");
    m.wait_char();
  });
}
