#pragma once
// The zlib stream of a PNG's image data, compressed in pieces at once on several cores: each
// piece is deflated with the 32 KB before it as its dictionary and ends on a byte boundary
// (a sync flush), so the pieces joined are one stream that any reader inflates, within a
// few bytes of what one piece would have been.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace glint {

// zlib's level 7: the smallest pictures for the time (level 9 is over twice as slow for 1-3 %).
constexpr int kPngDeflateLevel = 7;

// The zlib stream (header, deflate data, Adler-32) of data[0, n); false when out of memory.
bool png_deflate(const uint8_t* data, size_t n, std::vector<uint8_t>& out);

}  // namespace glint
