/*
 * Plays one module at a time and turns each way a start can fail into a status value. A play reads
 * the file within the memory budget, loads it into a Player, starts that at the asked rate and,
 * unless the output is Memory, hands it to a Sink that pulls the sound. Public methods take mutex_
 * and the _locked helpers expect it held, so a stop may come from another thread. The memory
 * length must be set before a play, since the budget starts at zero.
 */
#include "platform/sound/music_kit.h"

#include <cstdlib>
#include <cstdio>

#include "platform/dos/files.h"
#include "platform/errors.h"

#include "platform/sound/player.h"
#include "platform/sound/sink.h"

namespace pc::sound {

namespace {

// Only the low byte selects the device, so 0x107 counts as 7.
bool is_output_device(int device) {
  switch (device & 0xFF) {
    case 0:   // PC speaker
    case 1:   // DAC on LPT1
    case 7:   // Sound Blaster
    case 11:  // Disney Sound Source
      return true;
    default: return false;
  }
}

}  // namespace

MusicKit::MusicKit() {
  const char* wav = std::getenv("QPACK_AUDIO_WAV");
  if (wav && *wav) {
    output_ = Output::WavFile;
    wav_path_ = wav;
  }
}

MusicKit::MusicKit(Output output, std::string wav_path) : output_(output), wav_path_(std::move(wav_path)) {}

MusicKit::~MusicKit() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

void MusicKit::MusicInit() {
  std::lock_guard lock(mutex_);
  init_locked();
}

void MusicKit::init_locked() {
  // The audio device is only looked for when a module starts playing; a missing one
  // shows as the play's status.
  initialised_ = true;
}

void MusicKit::MusicSetMemory(uint32_t /*start*/, uint32_t length) {
  std::lock_guard lock(mutex_);
  budget_ = length;
}

void MusicKit::MusicSetLevels(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  std::lock_guard lock(mutex_);
  // levels_ is indexed by channel minus one, hence the reversed order. The mask wraps rather than
  // clamps: 384 becomes 128 and 256 becomes 0.
  levels_[3] = a & 0xFF;
  levels_[2] = b & 0xFF;
  levels_[1] = c & 0xFF;
  levels_[0] = d & 0xFF;
  if (player_) player_->set_levels(levels_);
}

void MusicKit::MusicPlay(int16_t& st, uint16_t device, uint16_t rate, uint16_t /*effects*/, uint16_t mode,
                         const std::string& file) {
  std::lock_guard lock(mutex_);
  init_locked();
  if (player_ && !player_->ended()) {
    st = status::kAlreadyPlaying;
    return;
  }
  // Clears a song that has ended along with its sink. Any failure below therefore leaves nothing
  // loaded.
  stop_locked();
  // The module file goes into the memory area whole, so one larger than the area is not
  // even read; the name is a DOS name like every other, and only a regular file is read.
  std::string bytes;
  try {
    bytes = dos::read_file(file, budget_);
  } catch (const RuntimeError& e) {
    st = e.code() == err::kOutOfMemory ? status::kNoMemory : status::kCannotOpen;
    return;
  }
  std::shared_ptr<Player> player = Player::load(bytes);
  if (!player) {
    st = status::kNotAModule;
    return;
  }
  if (player->needed_bytes() > budget_) {
    st = status::kNoMemory;
    return;
  }
  if (!is_output_device(device)) {
    st = status::kNoDevice;
    return;
  }
  player->set_levels(levels_);
  // Started before the sink opens, because an opened sink may ask for the rate and pull frames at
  // once.
  if (!player->start(rate, (mode & 0xFF) == kPlayLoop)) {
    st = status::kNoDevice;
    return;
  }
  if (output_ != Output::Memory) {
    std::unique_ptr<Sink> sink = output_ == Output::Device ? make_device_sink() : make_wav_sink(wav_path_);
    if (!sink->open(player)) {
      st = status::kNoDevice;
      return;
    }
    sink_ = std::move(sink);
  }
  player_ = std::move(player);
  st = status::kPlaying;
}

void MusicKit::MusicStop() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

// The caller holds mutex_, which is not recursive. The sink closes first so that its thread has
// finished with the player before the kit lets go of it.
void MusicKit::stop_locked() {
  if (sink_) {
    sink_->close();
    sink_.reset();
  }
  player_.reset();
}

bool MusicKit::initialised() const {
  std::lock_guard lock(mutex_);
  return initialised_;
}

uint32_t MusicKit::memory() const {
  std::lock_guard lock(mutex_);
  return budget_;
}

bool MusicKit::playing() const {
  std::lock_guard lock(mutex_);
  return player_ && !player_->ended();
}

bool MusicKit::song_ended() const {
  std::lock_guard lock(mutex_);
  return player_ && player_->ended();
}

int MusicKit::level(int channel) const {
  std::lock_guard lock(mutex_);
  return channel >= 1 && channel <= 4 ? levels_[channel - 1] : 0;
}

uint32_t MusicKit::module_bytes() const {
  std::lock_guard lock(mutex_);
  return player_ ? player_->needed_bytes() : 0;
}

int MusicKit::rate() const {
  std::lock_guard lock(mutex_);
  return player_ ? player_->rate() : 0;
}

std::vector<int16_t> MusicKit::render(size_t frames) {
  std::lock_guard lock(mutex_);
  // With the other outputs the sink pulls the frames, and a second reader would take some away
  // from it.
  if (!player_ || output_ != Output::Memory) return {};
  std::vector<int16_t> out(frames * 2);
  player_->render(out.data(), frames);
  return out;
}

}  // namespace pc::sound
