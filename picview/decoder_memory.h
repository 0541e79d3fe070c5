#pragma once
// A ceiling on what the image library may hold at once while it decodes: a picture whose
// header claims a huge size, in any format the library reads, fails with "out of memory"
// instead of taking the machine's memory.
#include <cstddef>

namespace picview {

// The most the library may hold at once.
constexpr size_t kDecoderMemoryBytes = 256u << 20;

// Installs the counting allocator; must come before the library's first allocation.
// Harmless to call again.
void LimitDecoderMemory(size_t bytes = kDecoderMemoryBytes);

// True once an allocation was refused for the ceiling (and clears the mark).
bool TakeDecoderMemoryRefused();

}  // namespace picview
