// Build tool: writes a pixel font's 256 glyphs as a C++ array, so the programs carry the
// VGA's fonts and need no font file at run time.
// Usage: ttf_to_source FONT.ttf HEIGHT NAME OUT.cpp (NAME: the array, in namespace pc)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/font/ttf_cells.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ttf_to_source FONT.ttf HEIGHT NAME OUT.cpp\n");
    return 2;
  }
  const int height = std::atoi(argv[2]);
  std::vector<uint8_t> glyphs;
  std::string why;
  if (height < 1 || !pc::load_ttf_cells(argv[1], height, glyphs, why)) {
    std::fprintf(stderr, "ttf_to_source: %s: %s\n", argv[1], why.empty() ? "bad height" : why.c_str());
    return 1;
  }
  std::string out = "// Generated from " + std::string(argv[1]) +
                    " by ttf_to_source.\n#include \"platform/font/vga_font.h\"\n\n";
  out += "const uint8_t pc::" + std::string(argv[3]) + "[256 * " + std::to_string(height) + "] = {\n";
  for (size_t i = 0; i < glyphs.size(); ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "%u,", glyphs[i]);
    out += b;
    if (i % 16 == 15) out += "\n";
  }
  out += "};\n";
  std::FILE* f = std::fopen(argv[4], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "ttf_to_source: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
