// libFuzzer target over the modern interpreter (at the widths of today's art) and the
// metadata reader.
// Input: the whole file; the reader gets its tail as a file's end would give it.
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "glint/glint_state.h"
#include "glint/render_modern.h"
#include "glint/sauce.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  glint::ModernPicture& pic = glint::state.modern;
  pic.clear();
  // The widths a SAUCE record gives, chosen by the input's length so every seed still reads.
  static constexpr int kWidths[] = {80, 132, 160, 40};
  glint::render_modern(data, size, pic, kWidths[size % 4]);
  check(pic.rows >= 1 && pic.rows <= glint::kModernRows, "rows");
  check(pic.drawn_rows <= pic.rows, "drawn rows below the rows reached");
  check(pic.colour_count >= 1 && pic.colour_count <= glint::kColourSlots, "colour slots");
  for (int i = 0; i < pic.rows * pic.cols; ++i) check(pic.slot[i] < pic.colour_count, "slot handed out");

  std::string_view file(reinterpret_cast<const char*>(data), size);
  std::string_view tail = file.substr(size > glint::kSauceTailBytes ? size - glint::kSauceTailBytes : 0);
  if (auto r = glint::read_sauce(tail, size)) {
    check(r->data_end <= size, "data end inside the file");
    check(r->comments.size() <= 255, "comment count");
    check(r->title.size() <= 35 && r->author.size() <= 20 && r->group.size() <= 20, "field lengths");
    (void)glint::sauce_info_text(*r);
  }
  return 0;
}
