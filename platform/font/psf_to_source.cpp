// Build tool: writes a font file's 256 glyphs as a C++ array, so the programs carry the
// VGA font and need no font file at run time. Usage: psf_to_source FONT.psf[.gz] OUT.cpp
#include <cstdio>
#include <string>

#include "font/psf_font.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: psf_to_source FONT OUT.cpp\n");
    return 2;
  }
  pc::PsfFont font;
  std::string why;
  if (!pc::load_psf(argv[1], font, why) || font.height != 16) {
    std::fprintf(stderr, "psf_to_source: %s: %s\n", argv[1], why.empty() ? "not an 8x16 font" : why.c_str());
    return 1;
  }
  std::string out = "// Generated from " + std::string(argv[1]) + " by psf_to_source.\n#include \"font/vga_font.h\"\n\n";
  out += "const uint8_t pc::kVgaFont8x16[256 * 16] = {\n";
  for (size_t i = 0; i < font.glyphs.size(); ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "%u,", font.glyphs[i]);
    out += b;
    if (i % 16 == 15) out += "\n";
  }
  out += "};\n";
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "psf_to_source: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
