// The audio device through SDL2. SDL converts the module's mixing rate to the device's.
// SDL's audio is started when a module starts playing and shut down when it stops, so no
// SDL thread (its device watch wakes ten times a second) runs while nothing plays.
#include "sdl_audio.h"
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
    sdl_ = sdl_audio();
    if (!sdl_) return false;
    // Counted by SDL: each open sink holds the audio subsystem once.
    if (with_stderr_quiet([&] { return sdl_->InitSubSystem(SDL_INIT_AUDIO); }) != 0) return false;
    subsystem_ = true;
    SDL_AudioSpec want{};
    want.freq = player->rate();
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = callback;
    want.userdata = player.get();
    SDL_AudioSpec have{};
    SDL_AudioDeviceID dev =
        with_stderr_quiet([&] { return sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0); });
    if (dev == 0) {
      close();
      return false;
    }
    player_ = std::move(player);
    dev_ = dev;
    sdl_->PauseAudioDevice(dev_, 0);
    return true;
  }

  void close() override {
    if (dev_ != 0) {
      // Waits for the callback to return, so the player outlives every use of it.
      sdl_->CloseAudioDevice(dev_);
      dev_ = 0;
    }
    if (subsystem_) {
      with_stderr_quiet([&] { sdl_->QuitSubSystem(SDL_INIT_AUDIO); });
      subsystem_ = false;
    }
    player_.reset();
  }

 private:
  const SdlAudio* sdl_ = nullptr;
  bool subsystem_ = false;
  SDL_AudioDeviceID dev_ = 0;
  std::shared_ptr<Player> player_;
};

}  // namespace

std::unique_ptr<Sink> make_device_sink() { return std::make_unique<DeviceSink>(); }

}  // namespace pc::sound
