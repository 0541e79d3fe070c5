// The key decoder over terminal bytes arriving in reads of any size at any times.
// Input: pairs of (length, time step) bytes until a zero length, then the bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/keyboard/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::pair<size_t, int64_t>> reads;
  size_t i = 0;
  while (i + 1 < size && data[i] != 0) {
    reads.push_back({data[i], data[i + 1] * 1000LL});
    i += 2;
  }
  if (i < size) ++i;
  std::string bytes(reinterpret_cast<const char*>(data + i), size - i);

  pc::KeyDecoder d;
  std::vector<std::string> keys;
  int64_t now = 0;
  size_t at = 0, r = 0;
  while (at < bytes.size()) {
    size_t n = r < reads.size() ? reads[r].first : bytes.size() - at;
    now += r < reads.size() ? reads[r].second : 0;
    ++r;
    n = std::min(n, bytes.size() - at);
    d.feed(bytes.substr(at, n), now, keys);
    at += n;
    if (d.pending()) fuzz::check(d.deadline_us() >= now - pc::KeyDecoder::kEscTimeoutUs, "deadline");
    d.flush(now, keys);
  }
  d.flush(now + pc::KeyDecoder::kEscTimeoutUs + 1, keys);
  fuzz::check(!d.pending(), "bytes held after the timeout");
  fuzz::check(keys.size() <= bytes.size(), "more keys than bytes");
  for (const std::string& k : keys) {
    fuzz::check(!k.empty(), "empty key");
    fuzz::check(k.size() == 1 || (k.size() == 2 && k[0] == 0), "key shape");
  }
  return 0;
}
