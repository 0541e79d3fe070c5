#pragma once
// Where a playing module's frames go: the audio device or a WAV file. Each sink pulls
// from the player on a thread of its own until it is closed.
#include <memory>
#include <string>

#include "platform/sound/player.h"

namespace pc::sound {

class Sink {
 public:
  virtual ~Sink() = default;
  // Starts pulling frames at the player's rate; false when the output cannot be opened.
  virtual bool open(std::shared_ptr<Player> player) = 0;
  // Stops pulling and lets the output go; harmless twice.
  virtual void close() = 0;
};

// The device sink loads SDL's audio when it opens; it fails to open without a device.
std::unique_ptr<Sink> make_device_sink();
std::unique_ptr<Sink> make_wav_sink(const std::string& path);

// Runs fn with the process's standard error sent to /dev/null, so that nothing the
// audio libraries print while they look for hardware lands on the terminal.
template <typename Fn>
auto with_stderr_quiet(Fn fn) -> decltype(fn());
int quiet_stderr_begin();
void quiet_stderr_end(int saved);

template <typename Fn>
auto with_stderr_quiet(Fn fn) -> decltype(fn()) {
  int saved = quiet_stderr_begin();
  struct Restore {
    int fd;
    ~Restore() { quiet_stderr_end(fd); }
  } restore{saved};
  return fn();
}

}  // namespace pc::sound
