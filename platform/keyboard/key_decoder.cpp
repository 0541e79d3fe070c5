#include "keyboard/key_decoder.h"

namespace pc {

// Placeholder: every byte is one key. Replaced by the full decoder.
void KeyDecoder::feed(const std::string& bytes, int64_t, std::vector<std::string>& out) {
  for (char c : bytes) out.emplace_back(1, c);
}

void KeyDecoder::flush(int64_t, std::vector<std::string>&) { held_.clear(); }

}  // namespace pc
