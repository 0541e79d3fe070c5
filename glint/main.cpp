/*
 * Runs glint_main under program_main and returns its status; a complaint collected during the run
 * becomes one line on standard error afterwards.
 */
#include <cstdio>
#include <string>

#include "glint/glint.h"
#include "platform/program_main.h"

int main(int argc, char** argv) {
  std::string complaint;
  int status = pc::program_main(argc, argv, [&](pc::Machine& m, const std::vector<std::string>& args) {
    glint::glint_main(m, args, complaint);
  });
  // Said only now, with the terminal given back.
  if (!complaint.empty()) std::fprintf(stderr, "glint: %s\n", complaint.c_str());
  return status;
}
