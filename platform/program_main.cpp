/*
 * Turns the way a flow ends into an exit status and hands the last screen to the terminal, then
 * reports a terminal failure that the flow itself swallowed.
 */
#include "platform/program_main.h"

#include <cstdio>
#include <exception>

#include "platform/clock/clock.h"
#include "platform/terminal/terminal_presenter.h"
#include "platform/terminal/tty_guard.h"

namespace pc {

int program_main(int argc, char** argv, const ProgramFlow& flow) {
  tty_guard::install();
  const char* name = argc > 0 && argv[0] ? argv[0] : "program";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  SystemClock clock;
  TerminalPresenter terminal;
  int status = 0;
  bool reported = false;
  {
    Machine machine(clock, terminal);
    try {
      // The inner try takes ProgramEnd, so an explicit end and a plain return share the finish
      // below, and a RuntimeError from that finish still reaches the outer handler.
      try {
        flow(machine, args);
      } catch (const ProgramEnd& end) {
        status = end.status;
      }
      terminal.finish(machine.screen);
    } catch (const RuntimeError& e) {
      terminal.finish(machine.screen);
      std::fprintf(stderr, "%s: run-time error %d: %s\n", name, e.code(), e.what());
      reported = true;
      status = 1;
    } catch (const std::exception& e) {
      terminal.restore();
      std::fprintf(stderr, "%s: internal error: %s\n", name, e.what());
      status = 1;
    }
  }
  // A flow that caught the device error and ended with 0 gets status 1; its own 3 would stay 3.
  if (!reported && !terminal.failure().empty()) {
    std::fprintf(stderr, "%s: run-time error %d: %s\n", name, err::kDeviceIO, terminal.failure().c_str());
    if (status == 0) status = 1;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace pc
