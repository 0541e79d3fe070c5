// Keeps the audio libraries off the terminal: their log and error output is dropped.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#ifdef QPACK_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "music_kit.h"
#include "sink.h"

namespace pc::sound {

namespace {

void drop_sdl_log(void*, int, SDL_LogPriority, const char*) {}

#ifdef QPACK_HAVE_ALSA
// SDL loads the same libasound, so this handler covers its messages too.
void drop_alsa_error(const char*, int, const char*, int, const char*, ...) {}
#endif

}  // namespace

void MusicKit::silence_audio_libraries() {
  SDL_LogSetOutputFunction(drop_sdl_log, nullptr);
#ifdef QPACK_HAVE_ALSA
  snd_lib_error_set_handler(drop_alsa_error);
#endif
}

int quiet_stderr_begin() {
  int saved = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  return saved;
}

void quiet_stderr_end(int saved) {
  if (saved < 0) return;
  dup2(saved, STDERR_FILENO);
  close(saved);
}

}  // namespace pc::sound
