// The audio device through SDL2. SDL converts the module's mixing rate to the device's.
#include <SDL.h>


#include "sink.h"

namespace pc::sound {

namespace {

void callback(void* user, Uint8* stream, int len) {
  auto* player = static_cast<Player*>(user);
  player->render(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / (2 * sizeof(int16_t)));
}

class DeviceSink : public Sink {
 public:
  ~DeviceSink() override { close(); }

  bool open(std::shared_ptr<Player> player) override {
    close();
    SDL_AudioSpec want{};
    want.freq = player->rate();
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = callback;
    want.userdata = player.get();
    SDL_AudioSpec have{};
    SDL_AudioDeviceID dev =
        with_stderr_quiet([&] { return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); });
    if (dev == 0) return false;
    player_ = std::move(player);
    dev_ = dev;
    SDL_PauseAudioDevice(dev_, 0);
    return true;
  }

  void close() override {
    if (dev_ != 0) {
      // Waits for the callback to return, so the player outlives every use of it.
      SDL_CloseAudioDevice(dev_);
      dev_ = 0;
    }
    player_.reset();
  }

 private:
  SDL_AudioDeviceID dev_ = 0;
  std::shared_ptr<Player> player_;
};

}  // namespace

bool init_audio_device() {
  // The programs handle their own signals; SDL must not take them over.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Counted by SDL: every kit that got it quits it once.
  return with_stderr_quiet([] { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
}

void quit_audio_device() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

std::unique_ptr<Sink> make_device_sink() { return std::make_unique<DeviceSink>(); }

}  // namespace pc::sound
