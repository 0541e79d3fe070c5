#include "platform/process/endings.h"

#include <errno.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace pc::process {

const int kEndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGSEGV, SIGABRT, SIGBUS,
                              SIGFPE,  SIGILL,    SIGTRAP, SIGSYS,  SIGXCPU, SIGALRM, SIGUSR1,
                              SIGUSR2, SIGVTALRM, SIGPROF, SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT};
const int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

namespace {

Hook g_hooks[kMaxHooks];
volatile sig_atomic_t g_ran[kMaxHooks];
volatile sig_atomic_t g_hook_count = 0;
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_held = 0;
volatile long long g_held_at = 0;
bool g_installed = false;

// Handlers run on this stack, so a signal for an overflowed stack still runs the hooks.
alignas(16) char g_alt_stack[64 * 1024];

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void run_hooks() {
  for (int i = 0; i < g_hook_count; ++i) {
    if (g_ran[i]) continue;
    g_ran[i] = 1;
    g_hooks[i]();
  }
}

bool is_fault_signal(int sig) {
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS;
}

// A fault of this process's own code: the handler cannot return to it.
bool is_fault(int sig, const siginfo_t* info) {
  return info && info->si_code > 0 && is_fault_signal(sig);  // not sent by kill, raise or sigqueue
}

// Asks the child to end, gives it a moment to put its things back, then makes sure.
void end_child_now(pid_t c) {
  kill(c, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(c, nullptr, WNOHANG) != 0) return;
    timespec ts{0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  kill(c, SIGKILL);
  while (waitpid(c, nullptr, 0) < 0 && errno == EINTR) {}
}

void on_signal(int sig, siginfo_t* info, void*) {
  pid_t c = static_cast<pid_t>(g_child);
  if (c > 0) {
    // A child that has ended already is forgotten: the signal is the program's own.
    siginfo_t ended{};
    int e = errno;
    if (waitid(P_PID, static_cast<id_t>(c), &ended, WEXITED | WNOWAIT | WNOHANG) == 0 && ended.si_pid == c) {
      g_child = 0;
      c = 0;
    }
    errno = e;
  }
  if (c > 0) {
    if (!is_fault(sig, info)) {
      int e = errno;
      kill(c, sig);
      if (!g_held) {
        g_held_at = now_ms();
        g_held = sig;
      }
      errno = e;
      return;
    }
    g_child = 0;
    end_child_now(c);
  }
  end_by(sig);
}

}  // namespace

void install() {
  if (g_installed) return;
  g_installed = true;
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_signal;
  // One ending at a time: a second signal waits until the first is dealt with.
  sigemptyset(&sa.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  for (int sig : kEndingSignals) {
    struct sigaction old;
    sigaction(sig, nullptr, &old);
    // Ignored by whoever started us: stays ignored.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    // Handled by a library that was here first (one that asks its program to quit): stays
    // its. A fault's handler (a crash reporter) gives way, so the hooks run.
    bool foreign = (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL;
    if (foreign && !is_fault_signal(sig)) continue;
    sigaction(sig, &sa, nullptr);
  }
}

void on_ending(Hook hook) {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  bool known = false;
  for (int i = 0; i < g_hook_count; ++i) known = known || g_hooks[i] == hook;
  if (!known && g_hook_count < kMaxHooks) {
    g_hooks[g_hook_count] = hook;
    g_ran[g_hook_count] = 0;
    g_hook_count = g_hook_count + 1;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void forget_hooks() { g_hook_count = 0; }

void end_by(int sig) {
  run_hooks();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // only if the signal did not end us
}

void set_child(pid_t pid) { g_child = pid; }
pid_t child() { return static_cast<pid_t>(g_child); }

int held_signal() { return g_held; }
long long held_since_ms() { return g_held_at; }

void end_if_signalled() {
  if (int sig = g_held) end_by(sig);
}

void block_endings(sigset_t* old) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : kEndingSignals) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, old);
}

}  // namespace pc::process
