/*
 * Chooses how a terminal can show a picture and renders the picture with the chafa library into
 * one string of escape sequences and text. DetectCaps comes first and settles the output kind and
 * colour depth; RenderPicture takes that answer with the geometry, fits the picture into the
 * cells, lets chafa print it and adds the cursor moves that centre it. Both look the terminal up
 * from envp, so they need the same environment to agree. The caller writes the returned bytes.
 */
#include "picview/term_picture.h"

#include <chafa.h>

#include "platform/terminal/term_description.h"
#include "platform/terminal/term_probe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace picview {

namespace {

std::string CursorTo(int row, int col) {  // 1-based
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// Gives a pointer into envp's own string, not a copy, or null when the name is not set. The check
// for '=' right after the name keeps TERM from matching an entry such as TERMINFO=/x.
const char* EnvValue(char** envp, const char* name) {
  size_t n = std::strlen(name);
  for (char** e = envp; e && *e; ++e) {
    if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
  }
  return nullptr;
}

}  // namespace

TermCaps DetectCaps(char** envp, const Geometry& g, const pc::TermCaps* found) {
  TermCaps caps;
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  bool pixels_known = g.cell_w > 0 && g.cell_h > 0;
  // Kitty is asked about first, so a terminal that knows both protocols gets it; with neither, the
  // default of symbols stands.
  if (pixels_known && chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    caps.output = Output::kKitty;
  } else if (pixels_known && chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    caps.output = Output::kSixels;
  }
  pc::TermCaps term;
  if (found) {
    term = *found;
  } else {
    pc::TermEnv env{EnvValue(envp, "TERM"),         EnvValue(envp, "COLORTERM"),     EnvValue(envp, "TMUX"),
                    EnvValue(envp, "STY"),          EnvValue(envp, "QPACK_COLOURS"), nullptr,
                    EnvValue(envp, "XTERM_VERSION")};
    term = pc::decide_caps(env, pc::read_term_description(env.term), nullptr);
  }
  caps.colors = term.depth == pc::ColourDepth::k24bit ? Colors::kTrue
                : term.depth == pc::ColourDepth::k256 ? Colors::k256
                                                      : Colors::k16;
  chafa_term_info_unref(info);
  return caps;
}

std::string RenderPicture(const Picture& pic, const TermCaps& caps, const Geometry& g, char** envp) {
  // The std::clamp calls below need an upper bound of at least 1, which this check ensures.
  if (pic.width <= 0 || pic.height <= 0 || g.cols <= 0 || g.rows <= 0) return {};
  int cols = g.cols;
  int rows = g.rows;
  // Width over height of a cell: 8 by 16 pixels gives 0.5, the value also assumed when the size is
  // unknown.
  float font_ratio = (g.cell_w > 0 && g.cell_h > 0) ? static_cast<float>(g.cell_w) / g.cell_h : 0.5f;
  chafa_calc_canvas_geometry(pic.width, pic.height, &cols, &rows, font_ratio, TRUE, FALSE);
  // Keeping both between 1 and the terminal's size also keeps the centring offsets below from
  // going negative.
  cols = std::clamp(cols, 1, g.cols);
  rows = std::clamp(rows, 1, g.rows);

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, cols, rows);
  if (g.cell_w > 0 && g.cell_h > 0) chafa_canvas_config_set_cell_geometry(config, g.cell_w, g.cell_h);
  switch (caps.output) {
    case Output::kKitty: chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_KITTY); break;
    case Output::kSixels: chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS); break;
    case Output::kSymbols: chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS); break;
  }
  // Sixels bring their own palette: it is chosen for each picture, whatever the text colours.
  switch (caps.output == Output::kSixels ? Colors::kTrue : caps.colors) {
    case Colors::kTrue: chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR); break;
    case Colors::k256: chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_240); break;
    case Colors::k16: chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_INDEXED_16); break;
  }
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, pic.rgba.data(), pic.width, pic.height,
                               pic.width * 4);
  // The terminal's own sequences, with common ones filled in where its entry lacks them
  // (a 24-bit colour terminal that its entry does not describe as one).
  ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  chafa_term_info_supplement(info, fallback);
  chafa_term_info_unref(fallback);
  GString* printed = chafa_canvas_print(canvas, info);
  std::string body(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);

  // Cursor positions count from 1: a picture 48 columns wide on 80 gives left = 1 + 32 / 2 = 17.
  int top = 1 + (g.rows - rows) / 2;
  int left = 1 + (g.cols - cols) / 2;
  std::string out;
  if (caps.output == Output::kSymbols) {
    // An empty line prints nothing but still moves row on. After a final newline start equals
    // body.size(), so one last pass finds an empty line and ends the loop.
    size_t start = 0;
    int row = top;
    while (start <= body.size()) {
      size_t nl = body.find('\n', start);
      std::string line = body.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      if (!line.empty()) out += CursorTo(row, left) + line;
      if (nl == std::string::npos) break;
      start = nl + 1;
      ++row;
    }
  } else {
    out = CursorTo(top, left) + body;
  }
  return out + "\x1b[0m";
}

}  // namespace picview
