#include "machine.h"

#include <algorithm>
#include <vector>

#include "terminal/tty_guard.h"

namespace pc {

Machine::Machine(Clock& c, Presenter& p) : clock(c), presenter(p) {}

Machine::~Machine() = default;

void Machine::boundary() {
  // A signal held back while a child ran ends the program here, once the caller has put
  // back what it changed for the child.
  tty_guard::end_if_signalled();
  while (keyboard.run_pending_traps()) {
  }
}

void Machine::pump(int64_t timeout_us) {
  std::vector<std::string> keys;
  std::string bytes = presenter.wait_input(timeout_us);
  int64_t now = clock.monotonic_us();
  if (!bytes.empty()) decoder_.feed(bytes, now, keys);
  if (decoder_.pending() && now >= decoder_.deadline_us()) decoder_.flush(now, keys);
  for (const auto& k : keys) keyboard.arrive(k);
}

void Machine::present() {
  presenter.show(screen, clock.monotonic_us());
  pump(0);
}

void Machine::sleep_until_us(int64_t t) {
  boundary();
  polled_empty_ = false;
  for (;;) {
    present();
    keyboard.feed_script(clock.monotonic_us(), false);
    int64_t now = clock.monotonic_us();
    if (now >= t) break;
    if (presenter.interactive()) {
      int64_t wait = t - now;
      if (decoder_.pending()) wait = std::min(wait, std::max<int64_t>(0, decoder_.deadline_us() - now));
      int64_t redraw = presenter.next_redraw_us(now);
      if (redraw >= 0) wait = std::min(wait, redraw);
      pump(wait);
    } else {
      int64_t until = t;
      int64_t next_key = keyboard.next_script_us();
      if (next_key >= 0 && next_key > now) until = std::min(until, next_key);
      clock.sleep_until_us(until);
    }
  }
  boundary();
}

std::string Machine::read_key() {
  boundary();
  present();
  keyboard.feed_script(clock.monotonic_us(), true);
  if (!keyboard.has_key() && polled_empty_) {
    // A second empty poll with no wait in between: the program is idling. Sleep until the
    // next tick, waking early for a key.
    int64_t t = clock.next_tick_us();
    for (;;) {
      int64_t now = clock.monotonic_us();
      if (now >= t || keyboard.has_key()) break;
      if (presenter.interactive()) {
        int64_t wait = t - now;
        if (decoder_.pending()) wait = std::min(wait, std::max<int64_t>(0, decoder_.deadline_us() - now));
        int64_t redraw = presenter.next_redraw_us(now);
        if (redraw >= 0) wait = std::min(wait, redraw);
        pump(wait);
        presenter.show(screen, clock.monotonic_us());
      } else {
        int64_t until = t;
        int64_t next_key = keyboard.next_script_us();
        if (next_key >= 0 && next_key > now) until = std::min(until, next_key);
        clock.sleep_until_us(until);
        keyboard.feed_script(clock.monotonic_us(), true);
      }
    }
    boundary();
  }
  std::string k = keyboard.take();
  if (k.empty()) {
    polled_empty_ = true;
    if (clock.is_fake() && keyboard.script_done() && !keyboard.has_key()) {
      int64_t now = clock.monotonic_us();
      if (idle_since_us_ < 0) idle_since_us_ = now;
      if (now - idle_since_us_ > script_idle_limit_us) throw ScriptExhausted{"read_key"};
    }
  } else {
    polled_empty_ = false;
    idle_since_us_ = -1;
  }
  return k;
}

bool Machine::key_waiting() {
  boundary();
  present();
  keyboard.feed_script(clock.monotonic_us(), true);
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
  if (tty_guard::held_signal()) return;
  presenter.resume();
  present();
}

}  // namespace pc
