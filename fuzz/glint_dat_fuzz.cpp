// glint's menu file: read, drawn, walked with the arrow keys and opened with Enter.
// Input: one byte giving the number of key bytes (0-31), the key bytes, then glint.dat.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "fuzz/fuzz_support.h"
#include "testkit/harness.h"
#include "glint/menu.h"
#include "glint/glint_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  static bool files = false;
  if (!files) {
    files = true;
    // Names a menu may point at: a screen, an empty file, a directory.
    fuzz::write_file("A.ANS", "\x1b[1;33mhello\r\n");
    fuzz::write_file("EMPTY.ANS", "");
    std::filesystem::create_directory("DIR.ANS");
  }
  size_t nkeys = size ? std::min<size_t>(data[0] % 32, size - 1) : 0;
  std::string menu(reinterpret_cast<const char*>(data) + (size ? 1 + nkeys : 0), size ? size - 1 - nkeys : 0);
  fuzz::write_file("glint.dat", menu);

  pc::TestMachine t;
  const std::string kKeys[4] = {pc::key::kDown, pc::key::kUp, "\r", pc::key::kEsc};
  for (size_t i = 0; i < nkeys; ++i) t.keys({kKeys[data[1 + i] % 4]});
  // Enough Esc to leave any view that was opened, then the menu.
  for (int i = 0; i < 4; ++i) t.keys({pc::key::kEsc});
  glint::state.reset();
  try {
    pc::run_flow(t.m, glint::run_menu);
  } catch (const pc::RuntimeError&) {
  } catch (const pc::ScriptExhausted&) {}
  fuzz::check(glint::state.menu_count >= 0 && glint::state.menu_count <= glint::kMaxMenuEntries,
              "menu count");
  for (int i = 0; i < glint::state.menu_count; ++i) {
    const glint::MenuEntry& e = glint::state.menu_entries[i];
    fuzz::check(std::memchr(e.name, 0, sizeof e.name) != nullptr, "name ends");
    fuzz::check(std::memchr(e.description, 0, sizeof e.description) != nullptr, "description ends");
  }
  return 0;
}
