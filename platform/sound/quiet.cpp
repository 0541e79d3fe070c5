// Keeps what the audio libraries print while they look for hardware off the terminal.
#include <fcntl.h>
#include <unistd.h>

#include "platform/sound/sink.h"

namespace pc::sound {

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
