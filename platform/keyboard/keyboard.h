#pragma once
// The BIOS keyboard as the programs see it: a buffer of DOS key codes and key traps.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pc {

// BIOS scan codes of the extended keys the machine and the programs name. The menus compare
// a key's last byte with these, so a typed capital with the same code moves them too, as it
// did under DOS: Up is 'H', Down 'P', Left 'K', Right 'M', PgUp 'I', PgDn 'Q'.
namespace scan {
inline constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62;
inline constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79;
inline constexpr uint8_t kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
}  // namespace scan

// Codes of the one-byte keys the programs name (what wait_char gives for them).
namespace ascii {
inline constexpr uint8_t kBackspace = 8, kTab = 9, kCtrlEnter = 10, kEnter = 13, kEsc = 27, kSpace = 32;
}  // namespace ascii

// DOS key codes as the key calls give them: one byte, or 0 and a scan code.
namespace key {
inline std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
inline const std::string kEnter = "\r";
inline const std::string kEsc = "\x1b";
inline const std::string kBackspace = "\b";
inline const std::string kTab = "\t";
inline const std::string kUp = ext(scan::kUp), kDown = ext(scan::kDown), kLeft = ext(scan::kLeft),
                         kRight = ext(scan::kRight);
inline const std::string kHome = ext(scan::kHome), kEnd = ext(scan::kEnd), kPgUp = ext(scan::kPgUp),
                         kPgDn = ext(scan::kPgDn);
inline const std::string kIns = ext(scan::kIns), kDel = ext(scan::kDel);
inline const std::string kF1 = ext(scan::kF1), kF2 = ext(scan::kF2), kF3 = ext(scan::kF3),
                         kF4 = ext(scan::kF4);

// A key code as the programs' authors would write it: "97", "0 59".
inline std::string code_text(const std::string& k) {
  if (k.size() >= 2 && k[0] == '\0') return "0 " + std::to_string(static_cast<uint8_t>(k[1]));
  return k.empty() ? std::string() : std::to_string(static_cast<uint8_t>(k[0]));
}
// Several, a space between: "97 0 59".
inline std::string codes_text(const std::vector<std::string>& keys) {
  std::string s;
  for (const auto& k : keys) (s.empty() ? s : s += ' ') += code_text(k);
  return s;
}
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
