#include "picview/picture.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "picview/decoder_memory.h"
#include "platform/picture/pcx_limits.h"

namespace picview {

namespace fs = std::filesystem;

namespace {
// Read from the stream the decoder gets, which is left where it was.
bool PcxHeaderFits(SDL_RWops* file, std::string& error) {
  unsigned char h[128];
  Sint64 start = SDL_RWtell(file);
  size_t got = SDL_RWread(file, h, 1, sizeof h);
  SDL_RWseek(file, start, RW_SEEK_SET);
  if (got != sizeof h || h[0] != 0x0A) return true;  // not PCX: the decoder says
  auto word = [&](int at) { return h[at] | h[at + 1] << 8; };
  int w = word(8) - word(4) + 1, ht = word(10) - word(6) + 1;
  // A PCX header names the picture's size: refused from it, before the decoder would
  // allocate and fill all of it.
  if (!pc::pcx_size_fits(w, ht)) {
    error = "picture too large (" + std::to_string(w) + " x " + std::to_string(ht) + ")";
    return false;
  }
  int line_bytes = word(66);
  if (line_bytes == 0 || line_bytes < pc::pcx_min_line_bytes(w, h[3])) {
    error = "damaged PCX header: scan lines shorter than the picture";
    return false;
  }
  return true;
}

const char kTooLarge[] = "picture too large to decode";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

std::string ResolveName(const std::string& name) {
  if (name.empty()) return {};
  std::error_code ec;
  if (fs::is_regular_file(name, ec)) return name;
  fs::path p(name);
  fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::string want = Upper(p.filename().string());
  std::vector<std::string> found;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (Upper(it->path().filename().string()) == want) found.push_back(it->path().string());
  }
  if (found.empty()) return {};
  std::sort(found.begin(), found.end());  // the same choice on every machine
  return found.front();
}

bool LoadPicture(const std::string& path, Picture& out, std::string& error) {
  // Other formats name their size too: the library's memory ceiling stops those bombs.
  LimitDecoderMemory();
  TakeDecoderMemoryRefused();
  SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
  if (!file) {
    error = SDL_GetError();
    return false;
  }
  if (!PcxHeaderFits(file, error)) {
    SDL_RWclose(file);
    return false;
  }
  // Two of the library's loaders crash on damaged files: the GIMP loader writes through
  // allocations it never checks, the GIF loader frees what it never allocated.
  const char* refused = IMG_isXCF(file) ? "GIMP XCF" : IMG_isGIF(file) ? "GIF" : nullptr;
  if (refused) {
    SDL_RWclose(file);
    error = std::string("unsupported picture format (") + refused + ")";
    return false;
  }
  SDL_Surface* loaded = IMG_Load_RW(file, 1);
  if (!loaded) {
    error = TakeDecoderMemoryRefused() ? kTooLarge : IMG_GetError();
    return false;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) {
    error = TakeDecoderMemoryRefused() ? kTooLarge : SDL_GetError();
    return false;
  }
  if (rgba->w <= 0 || rgba->h <= 0) {
    SDL_FreeSurface(rgba);
    error = "empty picture";
    return false;
  }
  out.width = rgba->w;
  out.height = rgba->h;
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  SDL_LockSurface(rgba);
  for (int y = 0; y < out.height; ++y) {
    const auto* src = static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch;
    std::memcpy(&out.rgba[static_cast<size_t>(y) * out.width * 4], src, static_cast<size_t>(out.width) * 4);
  }
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  return true;
}

}  // namespace picview
