/*
 * Hands the screen test flow to program_main, ignoring the string list.
 */
#include "platform/program_main.h"
#include "screentest/screentest.h"

int main(int argc, char** argv) {
  return pc::program_main(argc, argv,
                          [](pc::Machine& m, const std::vector<std::string>&) { pc::screentest_flow(m); });
}
