// viewshell: the pack's viewer shell.
#include "platform/program_main.h"
#include "viewshell/shell.h"

// Runs one Shell on the supplied machine, ignoring arguments; Run never returns, ending by
// exception, normally pc::ProgramEnd.
int main(int argc, char** argv) {
  return pc::program_main(argc, argv, [](pc::Machine& m, const std::vector<std::string>&) {
    viewshell::Shell shell(m);
    shell.Run();
  });
}
