// Looks at a screenshot of a terminal showing screentest or the solid fixture in glint:
//   shot_check grid SHOT.ppm exact|near               the colour grid's 8 backgrounds
//   shot_check solid SHOT.ppm X0 Y0 CW CH exact|near  the fixture's block is one colour, and
//                                                     its 16 colour blocks
//   shot_check beside SHOT.ppm X0 Y0 CW CH            right of the 80 columns, the terminal's
//                                                     own background (its right edge's)
// Colours are the VGA ones exactly, or each the nearest of the 16 to its VGA colour. Glyphs
// are smoothed or thin in many terminals, so foregrounds are judged on full blocks. The grid
// check finds the text area by the title row (blue, 80 columns) and prints it as
// "geometry X0 Y0 CW CH" for the solid check. Each check prints a line per result
// ("solid ok", "colours ok" or what differed); exit status 0 when all hold.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/terminal/colours.h"

namespace {

struct Rgb {
  int r, g, b;
  bool operator<(const Rgb& o) const { return r != o.r ? r < o.r : g != o.g ? g < o.g : b < o.b; }
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  Rgb at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * w + x) * 3;
    return {px[i], px[i + 1], px[i + 2]};
  }
};

bool read_ppm(const char* path, Image& img) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> img.w >> img.h >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || img.w <= 0 || img.h <= 0) return false;
  img.px.resize(static_cast<size_t>(img.w) * img.h * 3);
  f.read(reinterpret_cast<char*>(img.px.data()), static_cast<std::streamsize>(img.px.size()));
  return static_cast<bool>(f);
}

// VGA colour i, as the pack draws it.
Rgb vga(int i) {
  uint32_t v = pc::kVgaPalette[i];
  return {static_cast<int>(v >> 16), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

long distance(Rgb a, Rgb b);

int nearest_vga(Rgb c) {
  int best = 0;
  for (int i = 1; i < 16; ++i)
    if (distance(c, vga(i)) < distance(c, vga(best))) best = i;
  return best;
}

std::string hex(Rgb c) {
  char s[8];
  std::snprintf(s, sizeof s, "%02X%02X%02X", c.r, c.g, c.b);
  return s;
}

bool bluish(Rgb c) { return c.b >= 0x80 && c.r < 0x60 && c.g < 0x60; }

struct Geometry {
  int x0, y0, cw, ch;
};

// The title row: the first pixel row where bluish pixels span most of the width.
bool find_text_area(const Image& img, Geometry& g) {
  for (int y = 0; y < img.h; ++y) {
    int first = -1, last = -1, count = 0;
    for (int x = 0; x < img.w; ++x) {
      if (!bluish(img.at(x, y))) continue;
      if (first < 0) first = x;
      last = x;
      ++count;
    }
    if (first < 0 || count < img.w / 2) continue;
    int height = 0;
    while (y + height < img.h && bluish(img.at(first, y + height))) ++height;
    g = {first, y, (last - first + 1) / 80, height};
    return g.cw > 0 && g.ch > 0;
  }
  return false;
}

// The colours of one cell, most frequent first.
std::vector<std::pair<int, Rgb>> cell_colours(const Image& img, const Geometry& g, int row, int col) {
  std::map<Rgb, int> n;
  for (int y = g.y0 + row * g.ch; y < g.y0 + (row + 1) * g.ch && y < img.h; ++y)
    for (int x = g.x0 + col * g.cw; x < g.x0 + (col + 1) * g.cw && x < img.w; ++x) ++n[img.at(x, y)];
  std::vector<std::pair<int, Rgb>> out;
  for (auto& [c, k] : n) out.push_back({k, c});
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first > b.first; });
  return out;
}

long distance(Rgb a, Rgb b) {
  long dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

bool same_colour(Rgb got, int want, bool exact) {
  return exact ? got == vga(want) : nearest_vga(got) == want;
}

int check_grid(const Image& img, bool exact) {
  Geometry g{};
  if (!find_text_area(img, g)) {
    std::printf("colours: no title row found\n");
    return 1;
  }
  std::printf("geometry %d %d %d %d\n", g.x0, g.y0, g.cw, g.ch);
  // Screen rows 2..9 have backgrounds 0..7: a cell's most frequent colour.
  std::ostringstream bad;
  for (int bg = 0; bg < 8; ++bg) {
    auto c = cell_colours(img, g, 2 + bg, 38);
    if (c.empty() || !same_colour(c[0].second, bg, exact))
      bad << " bg" << bg << "=" << hex(c.empty() ? Rgb{} : c[0].second);
  }
  std::printf("colours%s\n", bad.str().empty() ? " ok" : (":" + bad.str()).c_str());
  return bad.str().empty() ? 0 : 1;
}

// The fixture (glint shows it below its title row): rows 2..9, columns 5..44 full blocks in
// one colour; row 11 the 16 colours as full blocks, two cells each from column 4. Inside the
// block (one cell in from each edge, so that the neighbours' glyphs do not count) every pixel
// is the block's colour; a colour block's most frequent colour is its own, seams or not.
int check_solid(const Image& img, const Geometry& g, bool exact) {
  // Not glint's picture yet while the block's middle is not red.
  auto middle = cell_colours(img, g, 6, 24);
  if (middle.empty() || middle[0].second.r < 150 || middle[0].second.g > 120 || middle[0].second.b > 120) {
    std::printf("solid: not shown\n");
    return 3;
  }
  int status = 0;
  std::map<Rgb, int> n;
  for (int y = g.y0 + 4 * g.ch; y < g.y0 + 10 * g.ch && y < img.h; ++y)
    for (int x = g.x0 + 6 * g.cw; x < g.x0 + 44 * g.cw && x < img.w; ++x) ++n[img.at(x, y)];
  if (n.size() == 1) {
    std::printf("solid ok (%s)\n", hex(n.begin()->first).c_str());
  } else {
    std::printf("solid: %zu colours inside the block\n", n.size());
    status = 1;
  }
  std::ostringstream bad;
  for (int fg = 0; fg < 16; ++fg) {
    auto c = cell_colours(img, g, 12, 4 + 2 * fg);
    if (c.empty() || !same_colour(c[0].second, fg, exact))
      bad << " fg" << fg << "=" << hex(c.empty() ? Rgb{} : c[0].second);
  }
  std::printf("colours%s\n", bad.str().empty() ? " ok" : (":" + bad.str()).c_str());
  return bad.str().empty() ? status : 1;
}

// A terminal wider than the screen shows nothing but its default background right of the 80
// columns: every pixel there the colour of the window's right edge (its inner border).
int check_beside(const Image& img, const Geometry& g) {
  const Rgb edge = img.at(img.w - 1, g.y0);
  long off = 0;
  Rgb first{};
  for (int y = g.y0; y < img.h - 1; ++y)
    for (int x = g.x0 + 80 * g.cw; x < img.w - 1; ++x)
      if (!(img.at(x, y) == edge) && off++ == 0) first = img.at(x, y);
  if (off == 0) {
    std::printf("beside ok (%s)\n", hex(edge).c_str());
    return 0;
  }
  std::printf("beside: %ld pixels not %s, such as %s\n", off, hex(edge).c_str(), hex(first).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Image img;
  std::string what = argc > 1 ? argv[1] : "";
  if (argc < 3 || !read_ppm(argv[2], img)) {
    std::fprintf(stderr,
                 "usage: shot_check grid SHOT.ppm exact|near | solid SHOT.ppm X0 Y0 CW CH exact|near"
                 " | beside SHOT.ppm X0 Y0 CW CH\n");
    return 2;
  }
  if (what == "grid" && argc == 4) return check_grid(img, std::string(argv[3]) == "exact");
  if (what == "solid" && argc == 8) {
    Geometry g{std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]), std::stoi(argv[6])};
    return check_solid(img, g, std::string(argv[7]) == "exact");
  }
  if (what == "beside" && argc == 7)
    return check_beside(
        img, Geometry{std::stoi(argv[3]), std::stoi(argv[4]), std::stoi(argv[5]), std::stoi(argv[6])});
  std::fprintf(stderr, "shot_check: unknown check\n");
  return 2;
}
