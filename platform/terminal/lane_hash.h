#pragma once
// A quick hash of a row or a screen: four lanes over 8-byte words, so the multiplications do
// not wait on each other. It only narrows a search; what it finds is compared in full.
#include <cstdint>
#include <cstring>
#include <span>

namespace pc {

inline uint64_t lane_hash(std::span<const uint8_t> p, uint64_t seed = 0) {
  uint64_t h[4] = {1469598103934665603ull ^ seed, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                   0x165667B19E3779F9ull};
  size_t i = 0;
  for (; i + 32 <= p.size(); i += 32)
    for (int j = 0; j < 4; ++j) {
      uint64_t w;
      std::memcpy(&w, p.data() + i + 8 * j, 8);
      h[j] = (h[j] ^ w) * 1099511628211ull;
    }
  for (; i < p.size(); ++i) h[0] = (h[0] ^ p[i]) * 1099511628211ull;
  return h[0] ^ (h[1] << 16 | h[1] >> 48) ^ (h[2] << 32 | h[2] >> 32) ^ (h[3] << 48 | h[3] >> 16) ^ p.size();
}

}  // namespace pc
