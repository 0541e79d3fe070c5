#pragma once
// The music kit: MOD playback in the background (its operations are filled in by the sound layer).
namespace pc::sound {
class MusicKit {
 public:
  virtual ~MusicKit() = default;
};
}  // namespace pc::sound
