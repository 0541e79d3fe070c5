#pragma once
// Turns the bytes a terminal sends into DOS key codes: "" never appears in the output;
// a key is one byte, or byte 0 followed by the BIOS scan code.
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class KeyDecoder {
 public:
  // How long a lone ESC (or an unfinished sequence) waits for more bytes.
  static constexpr int64_t kEscTimeoutUs = 50000;

  // Feeds bytes that arrived at time now_us; appends every complete key to out.
  void feed(const std::string& bytes, int64_t now_us, std::vector<std::string>& out);
  // Once the timeout has passed (now_us >= deadline_us()): a pending lone ESC becomes Esc,
  // an unfinished sequence is dropped. Earlier it does nothing.
  void flush(int64_t now_us, std::vector<std::string>& out);
  // True while bytes are held back waiting for the rest of a sequence (or the rest of an
  // overlong one is being dropped).
  bool pending() const { return !held_.empty() || skipping_; }
  // Monotonic time at which flush() would act, valid while pending().
  int64_t deadline_us() const { return held_since_ + kEscTimeoutUs; }

 private:
  void run(bool final, std::vector<std::string>& out);
  std::string held_;
  int64_t held_since_ = 0;
  bool skipping_ = false;
};

}  // namespace pc
