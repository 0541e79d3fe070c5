#pragma once
// The sound device menu and the music start that groupapp and viewshell share.
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/sound/music_kit.h"
#include "screenlib/console.h"

namespace music {

// Device choices: the kit's device numbers, and 255 for no sound.
constexpr int kDeviceSoundBlaster = 7;
constexpr int kDevicePcSpeaker = 0;
constexpr int kDeviceDac = 1;
constexpr int kDeviceDisney = 11;
constexpr int kDeviceNoSound = 255;

// The four values of the level call, in the kit's argument order (channel 4, 3, 2, 1).
struct MusicLevels {
  uint16_t a, b, c, d;
};

// What each program passes to StartMusic.
struct MusicSettings {
  int32_t budget;
  int mode;
  MusicLevels levels;
};
inline constexpr MusicSettings kGroupappMusic{53000, 100, {255, 10000, 0, 100}};
inline constexpr MusicSettings kViewshellMusic{300000, 4, {255, 10000, 0, 4}};
// groupapp's levels for the closing credits (channel 4 down to 50).
inline constexpr MusicLevels kGroupappCreditsLevels{50, 10000, 0, 100};

// The machine's music kit; made (output from the environment) when the machine has none.
pc::sound::MusicKit& Kit(pc::Machine& m);
// Stops the music; nothing when the machine has no kit or nothing plays.
void MusicStop(pc::Machine& m);
// Sets the four levels on the machine's kit.
void SetMusicLevels(pc::Machine& m, const MusicLevels& levels);

// Initialises the kit, shows the menu and waits for 1-5; returns the device choice.
int ChooseDevice(screenlib::Console& con);

// Stop, memory, levels, play. Returns the music status; device 255 stops after the memory
// step and returns pc::sound::status::kNoDevice (no music).
// Status 4 writes the memory message and ends the program (throws pc::ProgramEnd).
int StartMusic(screenlib::Console& con, int device, int32_t budget, const std::string& file, int mode,
               const MusicLevels& levels);
// The same with one program's settings.
inline int StartMusic(screenlib::Console& con, int device, const std::string& file, const MusicSettings& s) {
  return StartMusic(con, device, s.budget, file, s.mode, s.levels);
}

}  // namespace music
