// libFuzzer target over loading and rendering a file, then scrolling it with keys.
// Input: one byte giving the number of key bytes (0-63), the key bytes, then the file.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "testkit/harness.h"
#include "glint/render_ansi.h"
#include "glint/view_file.h"

using fuzz::check;

namespace {

const std::string kKeys[8] = {pc::key::kDown,  pc::key::kUp, pc::key::kPgDn, pc::key::kPgUp, "M", "m",
                              pc::key::kRight, "P"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t nkeys = size ? std::min<size_t>(data[0] % 64, size - 1) : 0;
  const uint8_t* file = size ? data + 1 + nkeys : data;
  size_t file_size = size ? size - 1 - nkeys : 0;

  pc::TestMachine t;
  for (size_t i = 0; i < nkeys; ++i) t.presenter.script(kKeys[data[1 + i] % 8]);
  t.presenter.script(pc::key::kEsc);
  glint::state.reset();

  // fmemopen refuses an empty buffer; an empty file is a stream at its end.
  static const char empty[1] = {0};
  std::FILE* f = file_size ? fmemopen(const_cast<uint8_t*>(file), file_size, "rb")
                           : fmemopen(const_cast<char*>(empty), 1, "rb");
  if (!f) return 0;
  if (!file_size) std::fgetc(f);
  glint::load_stream(f);
  std::fclose(f);
  check(glint::state.text_count <= glint::kTextBufferBytes, "text count");
  check(glint::state.text_count <= file_size, "text count above the file size");

  glint::show_loaded(t.m, "fuzz.ans");
  check(glint::state.cursor.col >= 0 && glint::state.cursor.col < 80, "cursor column");
  check(glint::state.window_offset >= 0 && glint::state.window_offset % 160 == 0, "window offset");
  check(glint::state.window_offset + (glint::state.line_mode ? 9840 : 3840) <= glint::kVirtualScreenBytes,
        "window inside");
  return 0;
}
