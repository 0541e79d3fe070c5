/*
 * Sorts arriving keys into a bounded queue, which take() empties in order, or into a count kept by
 * the key's trap, which run_pending_traps() works off one handler call at a time.
 */
#include "keyboard/keyboard.h"

namespace pc {

namespace {
// The BIOS buffer held 15 keys; ours holds more, but not without bound.
constexpr size_t kBufferKeys = 64;
}  // namespace

void Keyboard::arrive(const std::string& key) {
  auto it = traps_.find(key);
  if (it != traps_.end() && it->second.on) {
    ++it->second.pending;
    return;
  }
  // With 64 keys waiting the new one is dropped; those already queued stay.
  if (buffer_.size() < kBufferKeys) buffer_.push_back(key);
}

std::string Keyboard::take() {
  if (buffer_.empty()) return {};
  std::string k = buffer_.front();
  buffer_.pop_front();
  return k;
}

void Keyboard::set_trap(const std::string& key, Handler handler) { traps_[key].handler = std::move(handler); }

void Keyboard::trap_on(const std::string& key) { traps_[key].on = true; }

void Keyboard::trap_off(const std::string& key) {
  auto it = traps_.find(key);
  if (it == traps_.end()) return;
  it->second.on = false;
  it->second.pending = 0;
}

bool Keyboard::trap_is_on(const std::string& key) const {
  auto it = traps_.find(key);
  return it != traps_.end() && it->second.on;
}

bool Keyboard::run_pending_traps() {
  if (in_handler_) return false;
  for (auto& [k, trap] : traps_) {
    if (trap.pending > 0 && trap.on && trap.handler) {
      // Counted down and flagged before the call, so a handler that gets back here sees false
      // instead of nesting.
      --trap.pending;
      in_handler_ = true;
      // The destructor clears the flag even when the handler throws.
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{in_handler_};
      trap.handler();
      return true;
    }
  }
  return false;
}

}  // namespace pc
