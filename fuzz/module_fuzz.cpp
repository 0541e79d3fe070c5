// The music kit's module check: a file is loaded, measured against the memory budget and,
// when it fits, played for a moment.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/sound/music_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  fuzz::write_file("fuzz.mod", std::string(reinterpret_cast<const char*>(data), size));
  pc::sound::MusicKit kit(pc::sound::Output::Memory);
  kit.MusicInit();
  kit.MusicSetMemory(0, 300000);
  int16_t st = -1;
  kit.MusicPlay(st, 7, 10000, 0, pc::sound::kPlayOnce, "fuzz.mod");
  fuzz::check(st >= pc::sound::status::kPlaying && st <= pc::sound::status::kNoDevice, "status");
  fuzz::check((st == pc::sound::status::kPlaying) == kit.playing(), "playing as reported");
  if (st == pc::sound::status::kPlaying) {
    fuzz::check(kit.module_bytes() <= kit.memory(), "a playing module fits its budget");
    std::vector<int16_t> pcm = kit.render(2048);
    fuzz::check(pcm.size() == 4096, "rendered frames");
  }
  kit.MusicStop();
  return 0;
}
