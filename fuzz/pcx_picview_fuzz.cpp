// The picture viewer's loading of a picture file (PCX and whatever else the image
// library reads); what it accepts is a whole picture.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "picview/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::enter_scratch_dir();
  fuzz::write_file("fuzz.pcx", std::string(reinterpret_cast<const char*>(data), size));
  picview::Picture pic;
  std::string error;
  if (picview::LoadPicture("fuzz.pcx", pic, error)) {
    fuzz::check(pic.width > 0 && pic.height > 0, "picture size");
    fuzz::check(pic.rgba.size() == static_cast<size_t>(pic.width) * pic.height * 4, "pixel count");
  } else {
    fuzz::check(!error.empty(), "a refusal says why");
  }
  return 0;
}
