#pragma once
// A child program of this process, as the ending signals need it: started with the parent's
// death passed on to it, forgotten the moment it has ended, so no later signal is ever sent
// to a dead or reused pid.
#include <signal.h>
#include <sys/types.h>

#include <functional>

namespace pc::process {

// Runs `body` in a new child process and returns its pid (-1 with errno when it cannot be
// made). The ending signals wait while it starts, so none is lost between the fork and the
// parent knowing the child; in the child the parent's ending hooks are dropped, and the child
// is ended if the parent dies (even by SIGKILL). body must not return normally
// (it execs or _exits; until then it may only do async-signal-safe things). The parent knows the child at
// once (set_child).
pid_t start_child(const std::function<void()>& body);

// Whether the child has ended, waiting for it when `block`: when it has, it is forgotten,
// then reaped, and its wait status stored in `status`. A signal held back for longer than
// kHoldGraceMs that the child does not end from gets SIGKILL.
bool child_ended(pid_t pid, bool block, int* status = nullptr);
constexpr long long kHoldGraceMs = 3000;

}  // namespace pc::process
