#pragma once
// The music kit: plays a MOD module in the background while the program runs on.
// The five operations keep the argument order and the 16-bit meanings the programs use;
// libxmp decodes and mixes, SDL2 audio plays on its own thread (loaded when a module
// starts, let go when it stops). Instead of the audio device the kit can render into
// memory (tests pull the samples) or into a WAV file (the environment variable
// QPACK_AUDIO_WAV names it; the recording runs in real time).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pc::sound {

// Status values of MusicPlay.
namespace status {
constexpr int16_t kPlaying = 0;
constexpr int16_t kCannotOpen = 1;      // the file cannot be opened or read
constexpr int16_t kAlreadyPlaying = 2;  // nothing changed
constexpr int16_t kNotAModule = 3;      // the file is not a module the kit can load
constexpr int16_t kNoMemory = 4;        // the module does not fit the memory area
constexpr int16_t kNoDevice = 5;        // no audio output could be opened (or unknown device)
}  // namespace status

// Play modes (low byte of the play mode argument); any mode but 4 plays once.
constexpr int kPlayOnce = 100;  // the song once, then silence
constexpr int kPlayLoop = 4;    // from the first position again when the song ends

// Where the sound goes.
enum class Output {
  Device,   // the default audio output (SDL2)
  Memory,   // nothing plays by itself: render() pulls the samples (tests)
  WavFile,  // a 16-bit stereo WAV file, written in real time while a module plays
            // (each play starts the file anew)
};

class Player;
class Sink;

class MusicKit {
 public:
  // Output from the environment: QPACK_AUDIO_WAV=<file> records into that file,
  // otherwise the audio device.
  MusicKit();
  explicit MusicKit(Output output, std::string wav_path = {});
  virtual ~MusicKit();
  MusicKit(const MusicKit&) = delete;
  MusicKit& operator=(const MusicKit&) = delete;

  // Prepares the kit. Harmless to call again. The audio output is looked for (and its
  // libraries loaded) only when a module starts playing.
  void MusicInit();
  // The area the next load takes the module from: only its length counts here.
  void MusicSetMemory(uint32_t start, uint32_t length);
  // All four levels to 255, then channel 4 := low byte of a, 3 := b, 2 := c, 1 := d.
  // Applies at once to a module that plays, and to the next play.
  void MusicSetLevels(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  // Loads the DOS file `file` (found whatever its case; a regular file no larger than the
  // memory area) and starts playing it; status as in pc::sound::status.
  void MusicPlay(int16_t& status, uint16_t device, uint16_t rate, uint16_t effects, uint16_t mode,
                 const std::string& file);
  // Stops the module and closes the output; nothing when nothing plays. Safe from any thread.
  void MusicStop();

  // --- Queries and the capture output ---
  Output output() const { return output_; }
  bool initialised() const;
  // Length of the memory area last set.
  uint32_t memory() const;
  bool playing() const;
  // True once a play-once module has reached its end (it stays loaded and silent).
  bool song_ended() const;
  // Level of channel 1-4 as set (0-255).
  int level(int channel) const;
  // The bytes the loaded module needs in the memory area (its patterns and samples);
  // 0 when nothing is loaded.
  uint32_t module_bytes() const;
  // Mixing rate of the module that plays (0 when none).
  int rate() const;
  // Memory output: mixes the next `frames` stereo frames (interleaved 16-bit, left first).
  // Empty when nothing plays; silence once a play-once song has ended.
  std::vector<int16_t> render(size_t frames);

 private:
  void init_locked();
  void stop_locked();

  mutable std::mutex mutex_;
  Output output_ = Output::Device;
  std::string wav_path_;
  bool initialised_ = false;
  // No area given yet: nothing fits.
  uint32_t budget_ = 0;
  int levels_[4] = {255, 255, 255, 255};
  std::shared_ptr<Player> player_;
  std::unique_ptr<Sink> sink_;
};

}  // namespace pc::sound
