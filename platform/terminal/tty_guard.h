#pragma once
// Process-wide care of the controlling terminal: whatever way the process goes (signal,
// crash, normal end), a terminal left in raw full-screen mode is given back in the state it
// was found in. Signal handlers can only do async-signal-safe things, so the state they need
// lives here, outside the presenter.
#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>

namespace pc::tty_guard {

// Registers the terminal's restore as an ending hook of the process (platform/process: every
// signal that ends the process restores, then the process dies by it) and installs SIGTSTP
// (restore while stopped, take the terminal back after, also when the stop did not happen),
// SIGCONT and SIGWINCH (wake the presenter). Signals ignored by whoever started the process
// stay ignored. Safe to call more than once.
void install();

// The terminal now in raw mode: fd, the settings to give back, the raw ones to take again.
void set_raw(int fd, const termios& saved, const termios& raw);
// Raw mode left by the presenter itself.
void clear_raw();
// Writes the sequences that leave full-screen mode and restores the saved settings, if raw.
void restore_now();
// Bytes written after the enter and leave sequences for this terminal (its palette set and
// given back, a clear where it has no alternate screen). Copied; longer ones are cut.
void set_extra_sequences(const char* enter, const char* leave);

// False where a stop could never be resumed: SIGTSTP ignored by whoever started us, or no
// job-control shell to continue us (an orphaned process group). Ctrl+Z is then a key.
bool can_stop();
// Whether the process group has no parent in the session outside it (a job-control shell).
bool process_group_orphaned();
// While a child program has the terminal: on an ending the terminal is given back even
// though the presenter had left raw mode, since the child may have left it raw.
void set_child_running(bool running);

// The read end of the wake-up pipe (readable after SIGWINCH or SIGCONT), -1 before install().
int wake_fd();
// True once after the terminal changed size or came back from a stop (and drains the pipe).
bool take_resized();

// Bytes that enter and leave the full-screen mode.
extern const char kEnterSequence[];
extern const char kLeaveSequence[];  // kLeaveScreen, then kLeaveCursor
extern const char kLeaveScreen[];
extern const char kLeaveCursor[];
// The private modes the enter sequence changes (DEC numbers; 66 is the keypad's mode). The
// terminal is asked for their states first, and the leave bytes put back what it answered.
// The DECRQM queries for every taken mode (1, 7, 25, 66, 1036, 1049).
std::string mode_query();
// What to write after the leave sequence so that each mode the terminal reported (DECRPM
// state 1 set, 2 reset) is as it was; modes it did not report are left as the leave sequence
// puts them (a mode the terminal cannot change, states 0, 3 and 4, as well).
std::string mode_restore(const std::map<int, int>& reported);
// A program with a full-screen mode of its own names its sequences (static strings) for the
// guard to write instead.
void use_sequences(const char* enter, const char* leave);

}  // namespace pc::tty_guard
