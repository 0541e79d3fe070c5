// The audio device through SDL2. SDL converts the module's mixing rate to the device's.
// SDL's audio is started when a module starts playing and shut down when it stops or a
// play-once song reaches its end, so no SDL thread (its device watch wakes ten times a
// second, the device's own thread more often) runs while nothing plays.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sound/sdl_audio.h"
#include "platform/sound/sink.h"

namespace pc::sound {

namespace {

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
    want.userdata = this;
    SDL_AudioSpec have{};
    // The device starts paused: nothing calls back before it is unpaused below.
    player_ = std::move(player);
    SDL_AudioDeviceID dev =
        with_stderr_quiet([&] { return sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0); });
    if (dev == 0) {
      close();
      return false;
    }
    dev_ = dev;
    ended_ = closing_ = false;
    // SDL's device cannot be closed from its own callback: this thread does it at the
    // song's end. It sleeps until then.
    watcher_ = std::thread([this] { watch(); });
    sdl_->PauseAudioDevice(dev_, 0);
    return true;
  }

  void close() override {
    if (watcher_.joinable()) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      wake_.notify_all();
      watcher_.join();
    }
    release();
    player_.reset();
  }

 private:
  static void callback(void* user, Uint8* stream, int len) {
    auto* sink = static_cast<DeviceSink*>(user);
    sink->player_->render(reinterpret_cast<int16_t*>(stream),
                          static_cast<size_t>(len) / (2 * sizeof(int16_t)));
    if (sink->player_->ended() && !sink->ended_.exchange(true)) {
      std::lock_guard lock(sink->mutex_);
      sink->wake_.notify_all();
    }
  }

  void watch() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return ended_ || closing_; });
    if (closing_) return;
    lock.unlock();
    release();
  }

  // Called by the watcher, or by close() once the watcher has ended.
  void release() {
    if (dev_ != 0) {
      // Waits for the callback to return, so the player outlives every use of it.
      sdl_->CloseAudioDevice(dev_);
      dev_ = 0;
    }
    if (subsystem_) {
      with_stderr_quiet([&] { sdl_->QuitSubSystem(SDL_INIT_AUDIO); });
      subsystem_ = false;
    }
  }

  const SdlAudio* sdl_ = nullptr;
  bool subsystem_ = false;
  SDL_AudioDeviceID dev_ = 0;
  std::shared_ptr<Player> player_;
  std::thread watcher_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> ended_{false};
  bool closing_ = false;
};

}  // namespace

std::unique_ptr<Sink> make_device_sink() { return std::make_unique<DeviceSink>(); }

}  // namespace pc::sound
