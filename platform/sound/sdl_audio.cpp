#include "platform/sound/sdl_audio.h"

#include <dlfcn.h>

#include <mutex>

#ifdef QPACK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "platform/sound/sink.h"

namespace pc::sound {

namespace {

constexpr const char* kLibrary = "libSDL2-2.0.so.0";

void drop_sdl_log(void*, int, SDL_LogPriority, const char*) {}

#ifdef QPACK_HAVE_ALSA
void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// SDL links the ALSA library: its error handler is set in the copy SDL uses, which is
// already loaded by now (nothing is loaded when SDL was built without it).
void silence_alsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
  if (!alsa) return;
  if (auto set =
          reinterpret_cast<decltype(&snd_lib_error_set_handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(drop_alsa_error);
  dlclose(alsa);  // only drops the reference taken here
}
#else
void silence_alsa() {}
#endif

template <typename Fn>
bool look_up(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

const SdlAudio* load() {
  // Loading the library may make its dependencies print; nothing of that may reach the screen.
  void* lib = with_stderr_quiet([] { return dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL); });
  if (!lib) return nullptr;
  static SdlAudio api;
  bool ok = look_up(lib, "SDL_SetHint", api.SetHint) &&
            look_up(lib, "SDL_LogSetOutputFunction", api.LogSetOutputFunction) &&
            look_up(lib, "SDL_InitSubSystem", api.InitSubSystem) &&
            look_up(lib, "SDL_QuitSubSystem", api.QuitSubSystem) &&
            look_up(lib, "SDL_OpenAudioDevice", api.OpenAudioDevice) &&
            look_up(lib, "SDL_PauseAudioDevice", api.PauseAudioDevice) &&
            look_up(lib, "SDL_CloseAudioDevice", api.CloseAudioDevice);
  if (!ok) {
    dlclose(lib);
    return nullptr;
  }
  api.LogSetOutputFunction(drop_sdl_log, nullptr);
  silence_alsa();
  // The programs handle their own signals; SDL must not take them over.
  api.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return &api;
}

}  // namespace

const SdlAudio* sdl_audio() {
  static std::once_flag once;
  static const SdlAudio* api = nullptr;
  std::call_once(once, [] { api = load(); });
  return api;
}

}  // namespace pc::sound
