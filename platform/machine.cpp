#include "platform/machine.h"

#include <algorithm>
#include <vector>

#include "platform/dos/dos_state.h"
#include "platform/process/endings.h"

namespace pc {

Machine::Machine(Clock& c, Presenter& p) : clock(c), presenter(p), dos_(std::make_unique<dos::DosState>()) {}

Machine::~Machine() = default;

void Machine::boundary() {
  // A signal held back while a child ran ends the program here, once the caller has put
  // back what it changed for the child.
  process::end_if_signalled();
  while (keyboard.run_pending_traps()) {}
}

void Machine::gather(int64_t timeout_us, bool asked) {
  for (const auto& k : presenter.wait_keys(timeout_us, asked)) keyboard.arrive(k);
}

void Machine::gather_until(int64_t t, bool asked) {
  int64_t now = clock.monotonic_us();
  int64_t wait = std::max<int64_t>(0, t - now);
  int64_t redraw = presenter.next_redraw_us(now);
  if (redraw >= 0) wait = std::min(wait, redraw);
  gather(wait, asked);
}

void Machine::present() {
  presenter.show(screen, clock.monotonic_us());
  gather(0, false);
}

void Machine::sleep_until_us(int64_t t) {
  boundary();
  polled_empty_ = false;
  for (;;) {
    present();
    if (clock.monotonic_us() >= t) break;
    gather_until(t, false);
  }
  boundary();
}

std::string Machine::read_key() {
  boundary();
  presenter.show(screen, clock.monotonic_us());
  gather(0, !keyboard.has_key());
  if (!keyboard.has_key() && polled_empty_) {
    // A second empty poll with no wait in between: the program is idling. Sleep until the
    // next tick, waking early for a key.
    int64_t t = clock.next_tick_us();
    while (clock.monotonic_us() < t && !keyboard.has_key()) {
      gather_until(t, true);
      presenter.show(screen, clock.monotonic_us());
    }
    boundary();
  }
  std::string k = keyboard.take();
  polled_empty_ = k.empty();
  return k;
}

bool Machine::key_waiting() {
  boundary();
  presenter.show(screen, clock.monotonic_us());
  gather(0, !keyboard.has_key());
  return keyboard.has_key() || !pending_scan_.empty();
}

int Machine::wait_char() {
  if (!pending_scan_.empty()) {
    int c = static_cast<uint8_t>(pending_scan_[0]);
    pending_scan_.clear();
    boundary();
    return c;
  }
  for (;;) {
    std::string k = read_key();
    if (k.empty()) continue;
    if (k.size() >= 2) pending_scan_ = k.substr(1, 1);
    return static_cast<uint8_t>(k[0]);
  }
}

void Machine::suspend_for_child() {
  present();
  presenter.suspend();
}

void Machine::resume_after_child() {
  // The program is about to end by a signal: the terminal stays the user's.
  if (process::held_signal()) return;
  presenter.resume();
  present();
}

}  // namespace pc
