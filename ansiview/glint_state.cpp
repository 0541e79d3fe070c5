#include "glint_state.h"

#include <cstring>

namespace glint {

GlintState state;

void GlintState::reset() {
  // A fresh copy would put the buffers on the stack; every field starts at zero but one.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  text_attr = 0x07;
}

}  // namespace glint
