// The pack tool's PCX decoder over any bytes; what it accepts is a whole picture.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "pack/packtool/pcx.h"
#include "pack/packtool/tool_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    packtool::Image img = packtool::DecodePcx(bytes, "fuzz.pcx");
    fuzz::check(img.width > 0 && img.height > 0, "picture size");
    fuzz::check(img.rgb.size() == static_cast<size_t>(img.width) * img.height * 3, "pixel count");
  } catch (const packtool::ToolError&) {}
  return 0;
}
