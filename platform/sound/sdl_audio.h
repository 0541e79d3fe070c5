#pragma once
// SDL's audio functions, looked up in the SDL library the first time music plays through
// the audio device. A run that never plays maps no audio library and starts no audio thread.
#include <SDL.h>

namespace pc::sound {

struct SdlAudio {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
};

// Loads the library once per process (it stays loaded) and keeps its log and the ALSA
// library's error messages off the terminal; nullptr when it or a function is missing.
const SdlAudio* sdl_audio();

}  // namespace pc::sound
