#pragma once
// The BIOS keyboard as the programs see it: a buffer of DOS key codes and key traps.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace pc {

// DOS key codes the machine and the programs name.
namespace key {
inline std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kBackspace = "\b";
inline const std::string kTab = "\t";
inline const std::string kUp = ext(72), kDown = ext(80), kLeft = ext(75), kRight = ext(77);
inline const std::string kHome = ext(71), kEnd = ext(79), kPgUp = ext(73), kPgDn = ext(81);
inline const std::string kIns = ext(82), kDel = ext(83);
inline const std::string kF1 = ext(59), kF2 = ext(60), kF3 = ext(61), kF4 = ext(62);
}  // namespace key

class Keyboard {
 public:
  using Handler = std::function<void()>;

  // A key arrives from the terminal. A key whose trap is on is taken out
  // of the input and counted as pending; any other key goes into the buffer.
  void arrive(const std::string& key);
  bool has_key() const { return !buffer_.empty(); }
  // Next buffered key code, or "" when none is waiting.
  std::string take();
  void clear() { buffer_.clear(); }

  // Key traps. The handler runs at the next operation boundary while no other handler runs.
  void set_trap(const std::string& key, Handler handler);
  void trap_on(const std::string& key);
  void trap_off(const std::string& key);
  bool trap_is_on(const std::string& key) const;
  // Runs the handlers of pending presses; returns true when one ran.
  bool run_pending_traps();
  bool in_trap_handler() const { return in_handler_; }

 private:
  struct Trap {
    Handler handler;
    bool on = false;
    int pending = 0;
  };
  std::deque<std::string> buffer_;
  std::map<std::string, Trap> traps_;
  bool in_handler_ = false;
};

}  // namespace pc
