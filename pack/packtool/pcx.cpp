/*
 * Converts between RGB pictures and run-length coded PCX files. A picture, drawn by
 * GeneratePicture or supplied by the caller, goes through Quantize, which turns it into palette
 * indexes, and then through EncodePcx, which writes a 128-byte header, the coded scan lines and,
 * for 256 colours, a palette at the end. DecodePcx goes the other way and checks the header's
 * sizes before it decodes any pixels. The colour count given to EncodePcx must not be smaller than
 * the palette Quantize produced, or it throws.
 */
#include "pack/packtool/pcx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "pack/packtool/tool_error.h"
#include "platform/picture/pcx_limits.h"

namespace packtool {

namespace {

// Packs a colour as 0xRRGGBB, so maps keyed by it sort by red, then green, then blue.
uint32_t Key(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

// A group of distinct colours in the median cut; each box left at the end becomes one palette
// entry.
struct Box {
  std::vector<std::array<uint8_t, 3>> colours;
  // Returns the channel with the largest spread and puts that spread in `range`; on a tie the
  // earlier channel wins.
  int widest(int& range) const {
    int best = 0;
    range = -1;
    for (int ch = 0; ch < 3; ++ch) {
      int lo = 255, hi = 0;
      for (const auto& c : colours) lo = std::min<int>(lo, c[ch]), hi = std::max<int>(hi, c[ch]);
      if (hi - lo > range) range = hi - lo, best = ch;
    }
    return best;
  }
};

void Put16(std::string& s, size_t at, int v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// The casts keep bytes of 80h and above from being sign-extended where char is signed.
int Get16(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

// One scan line of one plane, run-length coded: runs of at most 63, and a lone byte of C0h
// or more as a run of one, so it is not read as a count.
void EncodeLine(std::string& out, const std::vector<uint8_t>& line) {
  size_t i = 0;
  while (i < line.size()) {
    size_t run = 1;
    while (i + run < line.size() && line[i + run] == line[i] && run < 63) ++run;
    // Three bytes of 07h become C3h 07h, a lone 41h stays as it is, and a lone C5h becomes C1h
    // C5h. The count has six bits, hence the limit of 63.
    if (run > 1 || line[i] >= 0xC0) out.push_back(static_cast<char>(0xC0 | run));
    out.push_back(static_cast<char>(line[i]));
    i += run;
  }
}

}  // namespace

Indexed Quantize(const Image& image, int colours) {
  Indexed out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(static_cast<size_t>(image.width) * image.height);
  std::map<uint32_t, int> seen;
  // Counting stops at one colour too many: for 16 colours the scan ends at the 17th, which is
  // enough to choose the branch below.
  for (size_t i = 0; i < out.pixels.size() && seen.size() <= static_cast<size_t>(colours); ++i) {
    seen.emplace(Key(&image.rgb[i * 3]), 0);
  }
  if (seen.size() <= static_cast<size_t>(colours)) {
    int n = 0;
    for (auto& [k, idx] : seen) {
      // Indexes follow the map's key order, not the order of appearance, so the palette depends
      // only on which colours occur.
      idx = n++;
      out.palette.push_back({uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)});
    }
    for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = uint8_t(seen[Key(&image.rgb[i * 3])]);
    return out;
  }
  // Median cut over the distinct colours.
  std::map<uint32_t, int> all;
  for (size_t i = 0; i < out.pixels.size(); ++i) all.emplace(Key(&image.rgb[i * 3]), 0);
  std::vector<Box> boxes(1);
  for (auto& [k, v] : all) boxes[0].colours.push_back({uint8_t(k >> 16), uint8_t(k >> 8), uint8_t(k)});
  // Each pass splits the box with the widest channel, until there are enough boxes or none can be
  // split.
  while (static_cast<int>(boxes.size()) < colours) {
    int pick = -1, pick_range = 0, pick_ch = 0;
    for (size_t b = 0; b < boxes.size(); ++b) {
      // A single colour cannot be split. Two or more distinct colours always differ in some
      // channel, so such a box has a range above zero.
      if (boxes[b].colours.size() < 2) continue;
      int range;
      int ch = boxes[b].widest(range);
      if (range > pick_range) pick = static_cast<int>(b), pick_range = range, pick_ch = ch;
    }
    if (pick < 0) break;
    // This reference points into `boxes`, so the lower half must be cut down before push_back,
    // which may move the boxes.
    auto& c = boxes[pick].colours;
    std::sort(c.begin(), c.end(), [&](const auto& x, const auto& y) { return x[pick_ch] < y[pick_ch]; });
    Box upper;
    // Five colours split into two below and three above; with at least two colours neither half is
    // empty.
    upper.colours.assign(c.begin() + static_cast<std::ptrdiff_t>(c.size() / 2), c.end());
    c.resize(c.size() / 2);
    boxes.push_back(std::move(upper));
  }
  for (const auto& b : boxes) {
    // The plain average of the box's distinct colours: how many pixels use each one does not
    // count.
    long s[3] = {0, 0, 0};
    for (const auto& c : b.colours) s[0] += c[0], s[1] += c[1], s[2] += c[2];
    long n = static_cast<long>(b.colours.size());
    out.palette.push_back({uint8_t(s[0] / n), uint8_t(s[1] / n), uint8_t(s[2] / n)});
  }
  // Remembers the answer for each distinct colour, so the palette is searched once per colour and
  // not once per pixel.
  std::map<uint32_t, uint8_t> nearest;
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const uint8_t* p = &image.rgb[i * 3];
    auto [it, fresh] = nearest.emplace(Key(p), 0);
    if (fresh) {
      long best = -1;
      for (size_t k = 0; k < out.palette.size(); ++k) {
        long dr = p[0] - out.palette[k].r, dg = p[1] - out.palette[k].g, db = p[2] - out.palette[k].b;
        long d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) best = d, it->second = static_cast<uint8_t>(k);
      }
    }
    out.pixels[i] = it->second;
  }
  return out;
}

std::string EncodePcx(const Indexed& image, int colours) {
  if (colours != 256 && colours != 16) throw ToolError("a PCX picture has 256 or 16 colours");
  if (static_cast<int>(image.palette.size()) > colours) {
    throw ToolError("the picture has more than " + std::to_string(colours) + " colours");
  }
  if (image.width < 1 || image.height < 1 || image.width > 65535 || image.height > 65535) {
    throw ToolError("a PCX picture is 1 to 65535 pixels wide and high");
  }
  const bool planar = colours == 16;
  const int planes = planar ? 4 : 1;
  int line_bytes = planar ? (image.width + 7) / 8 : image.width;
  // With 256 colours a width of 13 gives 14 bytes; in bit planes it gives 2, which is already
  // even.
  line_bytes += line_bytes & 1;  // scan lines are an even number of bytes
  std::string out(128, '\0');
  out[0] = 10;  // maker mark
  out[1] = 5;   // version with a 256-colour palette
  out[2] = 1;   // run-length coded
  out[3] = planar ? 1 : 8;
  // The header holds the last column and row, not the size; the first ones, at offsets 4 and 6,
  // stay zero from the fill.
  Put16(out, 8, image.width - 1);
  Put16(out, 10, image.height - 1);
  Put16(out, 12, 72);
  Put16(out, 14, 72);
  if (planar) {
    for (size_t k = 0; k < image.palette.size(); ++k) {
      out[16 + k * 3] = static_cast<char>(image.palette[k].r);
      out[17 + k * 3] = static_cast<char>(image.palette[k].g);
      out[18 + k * 3] = static_cast<char>(image.palette[k].b);
    }
  }
  out[65] = static_cast<char>(planes);
  Put16(out, 66, line_bytes);
  Put16(out, 68, 1);  // colour palette
  std::vector<uint8_t> line(line_bytes);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = &image.pixels[static_cast<size_t>(y) * image.width];
    for (int plane = 0; plane < planes; ++plane) {
      // Bits are only ever set below, so without this clearing those of the previous plane would
      // remain. It also keeps the padding zero.
      std::fill(line.begin(), line.end(), 0);
      for (int x = 0; x < image.width; ++x) {
        if (!planar) {
          line[x] = row[x];
        } else if (row[x] >> plane & 1) {
          // The leftmost pixel is the top bit: x = 10 sets 20h in byte 1.
          line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
      EncodeLine(out, line);
    }
  }
  if (!planar) {
    // A marker and 256 full entries, padded with black, make exactly 769 bytes, which lets
    // DecodePcx find the palette by counting back from the end.
    out.push_back(0x0C);
    for (int k = 0; k < 256; ++k) {
      Rgb c = k < static_cast<int>(image.palette.size()) ? image.palette[k] : Rgb{0, 0, 0};
      out.push_back(static_cast<char>(c.r));
      out.push_back(static_cast<char>(c.g));
      out.push_back(static_cast<char>(c.b));
    }
  }
  return out;
}

Image DecodePcx(const std::string& s, const std::string& name) {
  // The length test comes first because the header fields below are read without further checks.
  if (s.size() < 128 || s[0] != 10 || s[2] != 1) throw ToolError(name, 0, "not a PCX picture");
  int bpp = static_cast<uint8_t>(s[3]), planes = static_cast<uint8_t>(s[65]);
  // Both corners are inclusive, hence the + 1; an end before the start gives zero or less.
  int w = Get16(s, 8) - Get16(s, 4) + 1, h = Get16(s, 10) - Get16(s, 6) + 1;
  int line_bytes = Get16(s, 66);
  bool planar = bpp == 1 && planes == 4;
  if (!planar && !(bpp == 8 && planes == 1)) throw ToolError(name, 0, "unsupported PCX depth");
  // Sizes come from the header, so they are checked before anything is decoded.
  if (!pc::pcx_size_fits(w, h))
    throw ToolError(name, 0,
                    "PCX picture size " + std::to_string(w) + " x " + std::to_string(h) + " out of range");
  // The pixel loop reads up to the picture's width in each line, so shorter lines would make it
  // run into the next line or past the data.
  if (line_bytes < pc::pcx_min_line_bytes(w, planar ? 1 : 8))
    throw ToolError(name, 0, "PCX scan lines shorter than the picture");
  std::vector<Rgb> pal(256, Rgb{0, 0, 0});
  if (planar) {
    for (int k = 0; k < 16; ++k) {
      pal[k] = {uint8_t(s[16 + k * 3]), uint8_t(s[17 + k * 3]), uint8_t(s[18 + k * 3])};
    }
  } else {
    if (s.size() < 128 + 769 || s[s.size() - 769] != 0x0C) throw ToolError(name, 0, "no palette");
    size_t p = s.size() - 768;
    for (int k = 0; k < 256; ++k)
      pal[k] = {uint8_t(s[p + k * 3]), uint8_t(s[p + k * 3 + 1]), uint8_t(s[p + k * 3 + 2])};
  }
  std::vector<uint8_t> data;
  // All lines and planes are decoded as one stream, so a run may cross from one line into the
  // next. A run past the total leaves extra bytes that no pixel reads.
  size_t total = static_cast<size_t>(line_bytes) * planes * h, i = 128;
  while (data.size() < total) {
    if (i >= s.size()) throw ToolError(name, 0, "picture data cut short");
    uint8_t b = static_cast<uint8_t>(s[i++]);
    int run = 1;
    // Two set top bits mark a count: C3h 07h gives three bytes of 07h. A count of zero adds
    // nothing but still uses up both bytes.
    if ((b & 0xC0) == 0xC0) {
      run = b & 0x3F;
      if (i >= s.size()) throw ToolError(name, 0, "picture data cut short");
      b = static_cast<uint8_t>(s[i++]);
    }
    data.insert(data.end(), static_cast<size_t>(run), b);
  }
  Image img;
  img.width = w;
  img.height = h;
  img.rgb.resize(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int idx = 0;
      const uint8_t* line = &data[static_cast<size_t>(y) * planes * line_bytes];
      if (planar) {
        // The four planes of a row follow one another, and plane p supplies bit p of the index: a
        // pixel set in planes 0 and 2 has index 5.
        for (int p = 0; p < 4; ++p) idx |= ((line[p * line_bytes + x / 8] >> (7 - x % 8)) & 1) << p;
      } else {
        idx = line[x];
      }
      size_t o = (static_cast<size_t>(y) * w + x) * 3;
      img.rgb[o] = pal[idx].r;
      img.rgb[o + 1] = pal[idx].g;
      img.rgb[o + 2] = pal[idx].b;
    }
  }
  return img;
}

namespace {

// Blends from a to b as t goes from 0 to 1 and drops the fraction: Mix(40, 250, 0.25) is 92. A t
// outside that range extrapolates before the clamp.
uint8_t Mix(double a, double b, double t) {
  return static_cast<uint8_t>(std::clamp(a + (b - a) * t, 0.0, 255.0));
}

// An evening over hills: a sky from deep violet to amber, a banded sun on the horizon,
// two ridges of hills and a lake with the sun's reflection broken into ripples.
Image Dusk() {
  Image img;
  img.width = 320;
  img.height = 200;
  img.rgb.resize(320 * 200 * 3);
  const int horizon = 128;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      double r, g, b;
      double t = y / double(horizon);
      if (y < horizon) {
        r = Mix(40, 250, t * t);
        g = Mix(10, 150, t * t * t);
        b = Mix(80, 60, t);
        // Stars in the upper sky.
        unsigned h = (x * 73856093u) ^ (y * 19349663u);
        // The hash depends only on the position, so the stars fall in the same places on every
        // run.
        if (y < 60 && (h % 397) == 0) r = g = b = 230 - y;
        // The sun, banded in its lower half.
        double dx = x - 160, dy = y - 108;
        double d = std::sqrt(dx * dx + dy * dy);
        // Below the centre, gaps open in each six rows and widen downwards: dy 6 is a gap, then 12
        // and 13, then 18 and 19. Gap pixels take the glow of the next branch.
        if (d < 42 && !(dy > 0 && static_cast<int>(dy) % 6 < int(dy / 8) + 1)) {
          double s = (y - 66) / 42.0;
          r = 255;
          g = Mix(240, 90, s);
          b = Mix(120, 40, s);
        } else if (d < 60) {
          double glow = (60 - d) / 60.0 * 0.35;
          r = r + (255 - r) * glow;
          g = g + (180 - g) * glow;
        }
        // Far ridge, then near ridge.
        double far = horizon - 18 - 10 * std::sin(x / 23.0) - 6 * std::sin(x / 7.3 + 1);
        double near = horizon - 6 - 12 * std::sin(x / 41.0 + 2) - 3 * std::sin(x / 5.1);
        // The ridges overwrite sky, stars and sun. The near one is tested first because it hides
        // the far one.
        if (y > near) {
          r = 30;
          g = 12;
          b = 40;
        } else if (y > far) {
          r = 70;
          g = 30;
          b = 70;
        }
      } else {
        // The lake mirrors the sky, darker, with ripples.
        int my = 2 * horizon - y;
        // The first term shifts whole rows, more strongly the farther they are from the horizon.
        double ripple = std::sin(y * 1.7) * (y - horizon) * 0.12 + std::sin(x / 9.0 + y) * 1.5;
        int mx = std::clamp(static_cast<int>(x + ripple), 0, 319);
        size_t o = (static_cast<size_t>(std::max(my, 0)) * 320 + mx) * 3;
        // Brightness falls from 0.55 at the horizon to about 0.27 in the last row.
        double k = 0.55 - (y - horizon) * 0.004;
        r = img.rgb[o] * k;
        g = img.rgb[o + 1] * k;
        b = img.rgb[o + 2] * k + 20;
        if ((y + x / 16) % 5 == 0) r *= 0.8, g *= 0.8, b *= 0.85;
      }
      size_t o = (static_cast<size_t>(y) * 320 + x) * 3;
      img.rgb[o] = static_cast<uint8_t>(std::clamp(r, 0.0, 255.0));
      img.rgb[o + 1] = static_cast<uint8_t>(std::clamp(g, 0.0, 255.0));
      img.rgb[o + 2] = static_cast<uint8_t>(std::clamp(b, 0.0, 255.0));
    }
  }
  return img;
}

}  // namespace

Image GeneratePicture(const std::string& name) {
  if (name == "dusk") return Dusk();
  throw ToolError("no generated picture named \"" + name + "\" (there is: dusk)");
}

}  // namespace packtool
