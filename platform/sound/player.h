#pragma once
// One loaded module and its libxmp player: renders 16-bit stereo frames on demand.
// render() runs on the audio thread while the program's thread changes the levels,
// so both go through one lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace pc::sound {

class Player {
 public:
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Parses a module held in memory; nullptr when libxmp cannot load it.
  static std::unique_ptr<Player> load(const std::string& bytes);

  // What the module takes in memory as loaded: its header, order list, patterns and samples.
  uint32_t needed_bytes() const { return needed_; }

  // Starts the player at the mixing rate. loop: at the song's end go on from its start;
  // otherwise fall silent there. False when libxmp refuses the rate.
  bool start(int rate, bool loop);
  int rate() const { return rate_; }

  // Levels 0-255 for channels 1-4 (module channels 0-3).
  void set_levels(const int levels[4]);

  // Fills frames x 2 samples; silence after the end of a play-once song.
  void render(int16_t* out, size_t frames);
  bool ended() const { return ended_.load(); }

 private:
  Player();
  void apply_levels_unlocked();

  void* ctx_ = nullptr;  // xmp_context
  uint32_t needed_ = 0;
  int rate_ = 0;
  bool loop_ = false;
  bool started_ = false;
  std::atomic<bool> ended_{false};
  int levels_[4] = {255, 255, 255, 255};
  std::mutex mutex_;
  // The frame libxmp mixed last, in libxmp's own buffer (good until it mixes the next),
  // and how much of it is handed out already.
  const int16_t* frame_ = nullptr;
  size_t frame_size_ = 0;
  size_t frame_pos_ = 0;
};

}  // namespace pc::sound
