// Prints what the pack decides to send to the terminal it runs in, from the environment and
// the terminal's description (no queries): "rep=0|1 rep_wide=0|1". The matrix sets it beside
// what the terminal does with a repeat.
#include <cstdio>

#include "platform/terminal/term_description.h"
#include "platform/terminal/term_probe.h"

int main() {
  const pc::TermEnv env = pc::term_env_from_process();
  const pc::TermCaps caps = pc::decide_caps(env, pc::read_term_description(env.term), nullptr);
  std::printf("rep=%d rep_wide=%d\n", caps.rep ? 1 : 0, caps.rep_wide ? 1 : 0);
  return 0;
}
