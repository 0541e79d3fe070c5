#include "glint/glint_state.h"

#include <cstring>

namespace glint {

GlintState::GlintState() = default;

GlintState state;

void GlintState::reset() {
  std::memset(text_buffer, 0, sizeof text_buffer);
  text_count = 0;
  std::memset(virtual_screen, 0, sizeof virtual_screen);
  cursor = {};
  saved_position = {};
  line_mode = 0;
  window_offset = 0;
  pan_col = 0;
  row_count = 0;
  std::memset(status_text, 0, sizeof status_text);
  std::memset(menu_entries, 0, sizeof menu_entries);
  menu_count = 0;
  text_attr = 0x07;
  modern_mode = false;
  force_ice = false;
  sauce.reset();
  // The modern buffers are megabytes: only what the last file used is cleared.
  std::memset(modern_text, 0, modern_count);
  modern_count = 0;
  modern_cut = false;
  modern.clear();
}

}  // namespace glint
