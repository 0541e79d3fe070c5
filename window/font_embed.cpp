// Build step: turns the console font (gzip-compressed PSF) into a C++ source with the 256
// glyphs, so the window carries its font and shows the same pixels wherever it runs.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "psf_font.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: font_embed FONT.psf[.gz] OUT.cpp\n");
    return 2;
  }
  gzFile in = gzopen(argv[1], "rb");
  if (!in) {
    std::fprintf(stderr, "font_embed: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string data;
  char buf[16384];
  int n;
  while ((n = gzread(in, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  gzclose(in);
  qwin::VgaFont font;
  std::string err = n < 0 ? "cannot read it" : qwin::parse_psf(data, font);
  if (!err.empty()) {
    std::fprintf(stderr, "font_embed: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  std::ofstream out(argv[2]);
  out << "// Made by font_embed from " << argv[1] << "; not edited by hand.\n"
      << "#include \"psf_font.h\"\n\nnamespace qwin {\n\nconst VgaFont& vga_font() {\n"
      << "  static const VgaFont font{{\n";
  for (size_t i = 0; i < font.bits.size(); ++i) {
    if (i % 16 == 0) out << "      ";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X,", font.bits[i]);
    out << hex << (i % 16 == 15 ? "\n" : "");
  }
  out << "  }};\n  return font;\n}\n\n}  // namespace qwin\n";
  return out.good() ? 0 : 1;
}
