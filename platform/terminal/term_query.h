#pragma once
// Asks the terminal the capability queries and reads its answers, within a deadline.
#include <string>

#include "platform/terminal/term_probe.h"

namespace pc {

// How long a terminal may take to answer; one that ignores the queries costs this much.
constexpr int kProbeDeadlineMs = 50;

struct ProbeResult {
  ProbeAnswers answers;
  std::string keys;  // bytes typed meanwhile, for the key input
};

// fd: the terminal, already without echo and line editing. Sends the queries (by default
// the capability queries; any that end with the device attributes) and reads until every
// answer is in or deadline_ms has passed.
ProbeResult probe_terminal(int fd, int deadline_ms = kProbeDeadlineMs,
                           const std::string& queries = probe_query());

// The whole detection for a terminal that is not yet in raw mode: its description, and
// where that says too little, the queries (echo and line editing off meanwhile).
TermCaps detect_term_caps(int fd, const TermEnv& env, std::string* keys = nullptr);

}  // namespace pc
