#pragma once
// The one owner of the ways this process ends by a signal. Every signal whose default action
// ends the process gets one handler, on an alternate stack (so a stack overflow is caught
// too). It runs a short list of "on ending" hooks (the terminal's restore, the removal of a
// half-written file) and then ends the process by that signal. While a child program runs
// the signal is passed to it instead and held back, so the parent can first wait for it
// and put back what it changed for it.
#include <signal.h>
#include <sys/types.h>

namespace pc::process {

// The signals that end the process.
extern const int kEndingSignals[];
extern const int kEndingSignalCount;

// Installs the handlers. A signal ignored by whoever started the process stays ignored.
// Safe to call more than once.
void install();

// Adds a hook run once when the process ends by a signal (and by end_if_signalled). Hooks
// run in the order they were added and may only do async-signal-safe things. At most
// kMaxHooks; adding one twice adds it once.
using Hook = void (*)();
constexpr int kMaxHooks = 8;
void on_ending(Hook hook);

// Runs the hooks (each at most once per process), then ends the process by `sig`.
[[noreturn]] void end_by(int sig);

// The child program now running (0: none). An ending signal sent to the process meanwhile
// is passed on to it and held back; a fault of the process itself ends the child, waits for
// it and ends the process. Set 0 the moment the child is known to have ended (child.h does).
void set_child(pid_t pid);
pid_t child();

// The signal held back while a child ran (0: none).
int held_signal();
// Monotonic milliseconds at which that signal came.
long long held_since_ms();
// If a signal was held back: runs the hooks and ends the process by it.
void end_if_signalled();

// In a new child process: the parent's hooks are not the child's to run.
void forget_hooks();

// Blocks every ending signal (the old mask in `old`), for the moment between starting a
// child and telling set_child() of it (start_child does).
void block_endings(sigset_t* old);

}  // namespace pc::process
