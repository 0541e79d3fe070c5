/*
 * Gives SDL allocation functions that count live bytes and refuse to pass a limit. Bytes are
 * reserved before malloc is asked and released if it fails, so the count never lags behind the
 * blocks handed out. Headers are not counted.
 */
#include "decoder_memory.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace picview {

namespace {

// Each block carries its size in front, so a free can give its bytes back to the count.
struct alignas(16) Header {
  size_t size;
};

std::atomic<size_t> g_live{0};
std::atomic<bool> g_refused{false};
size_t g_limit = kDecoderMemoryBytes;

bool Reserve(size_t n) {
  size_t live = g_live.load();
  do {
    // Testing n first keeps g_limit - n from wrapping. With limit 100 and 90 live, 20 is refused
    // as 90 > 80. A failed exchange reloads live, and the test runs again.
    if (n > g_limit || live > g_limit - n) {
      g_refused = true;
      return false;
    }
  } while (!g_live.compare_exchange_weak(live, live + n));
  return true;
}

void Release(size_t n) { g_live -= n; }

void* Allocate(size_t n) {
  if (n > SIZE_MAX - sizeof(Header) || !Reserve(n)) return nullptr;
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + n));
  if (!h) {
    Release(n);
    return nullptr;
  }
  h->size = n;
  return h + 1;
}

void* SDLCALL Malloc(size_t n) { return Allocate(n); }

void* SDLCALL Calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = Allocate(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

// Growth is reserved beforehand and a shrink released only afterwards: going from 100 to 160
// reserves 60, and a failure returns those 60 and leaves the old block valid.
void* SDLCALL Realloc(void* p, size_t n) {
  if (!p) return Allocate(n);
  Header* h = static_cast<Header*>(p) - 1;
  size_t old = h->size;
  if (n > SIZE_MAX - sizeof(Header) || (n > old && !Reserve(n - old))) return nullptr;
  auto* moved = static_cast<Header*>(std::realloc(h, sizeof(Header) + n));
  if (!moved) {
    if (n > old) Release(n - old);
    return nullptr;
  }
  if (n < old) Release(old - n);
  moved->size = n;
  return moved + 1;
}

void SDLCALL Free(void* p) {
  if (!p) return;
  Header* h = static_cast<Header*>(p) - 1;
  Release(h->size);
  std::free(h);
}

}  // namespace

void LimitDecoderMemory(size_t bytes) {
  static bool installed = false;
  // Later calls still change the limit.
  g_limit = bytes;
  if (installed) return;
  installed = true;
  SDL_SetMemoryFunctions(Malloc, Calloc, Realloc, Free);
}

bool TakeDecoderMemoryRefused() { return g_refused.exchange(false); }

}  // namespace picview
