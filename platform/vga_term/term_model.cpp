/*
 * Runs a program's output through libvterm and turns the resulting screen into Cells that can be
 * drawn with PC glyphs and colours. Bytes given to feed make libvterm call the static functions
 * here, which pass each event to the model: changed rows, cursor moves, replies and resize
 * requests pile up there. The owner collects them with the take_ methods, each of which also
 * clears what it returns, and reads the screen through cell. A resize request is just recorded;
 * the size changes when resize is called.
 */
#include "platform/vga_term/term_model.h"

#include <vterm.h>

#include <algorithm>

#include "platform/terminal/colours.h"
#include "platform/cp437/cp437.h"

namespace qwin {

namespace {

// user is the this pointer registered in the constructor, so the model must stay at one address as
// long as vt_ lives.
TermModel& model(void* user) { return *static_cast<TermModel*>(user); }

int damage(VTermRect r, void* user) {
  model(user).on_damage(r.start_row, r.end_row);
  return 1;
}
int movecursor(VTermPos pos, VTermPos, int, void* user) {
  model(user).on_cursor(pos.row, pos.col);
  return 1;
}
// val is a union, so the property's type is checked before its boolean is read.
int settermprop(VTermProp prop, VTermValue* val, void* user) {
  if (vterm_get_prop_type(prop) == VTERM_VALUETYPE_BOOL) model(user).on_prop(prop, val->boolean);
  return 1;
}
void output(const char* s, size_t len, void* user) { model(user).on_reply(s, len); }
int csi(const char* leader, const long args[], int argc, const char* intermed, char command, void* user) {
  model(user).on_csi(args, argc, command, !leader && !intermed);
  return 1;
}

// Both tables are filled by position. With no callback for moved areas, libvterm reports a scroll
// as damage, so those rows still become dirty.
const VTermScreenCallbacks kScreenCallbacks = {damage,  nullptr, movecursor, settermprop,
                                               nullptr, nullptr, nullptr,    nullptr};
const VTermParserCallbacks kFallbacks = {nullptr, nullptr, nullptr, csi, nullptr, nullptr, nullptr};

// Reads the RGB member of the colour, so an indexed colour has to be converted first, as cell
// does.
uint32_t rgb(const VTermColor& c) {
  return uint32_t{c.rgb.red} << 16 | uint32_t{c.rgb.green} << 8 | c.rgb.blue;
}

VTermColor vga(int pc_colour) {
  VTermColor c;
  uint32_t v = pc::kVgaPalette[pc_colour];
  vterm_color_rgb(&c, static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
  return c;
}

// Bold shows as bright: a dark VGA colour becomes its bright twin, whichever way it came.
uint32_t brighten(uint32_t c) {
  // The match is exact, so a colour outside the eight dark entries, an already bright one
  // included, comes back unchanged.
  for (int i = 0; i < 8; ++i)
    if (pc::kVgaPalette[i] == c) return pc::kVgaPalette[i + 8];
  return c;
}

// The arms of a box-drawing character of U+2500-257F that code page 437 lacks (heavy,
// dashed, rounded, half lines), drawn light as the PC draws its lines; 0 for none.
unsigned box_arms(uint32_t u) {
  constexpr unsigned L = Cell::kLeft, R = Cell::kRight, U = Cell::kUp, D = Cell::kDown;
  if (u < 0x2500 || u > 0x257F) return 0;
  if (u <= 0x2503) return (u & 2) ? U | D : L | R;
  // The dashed characters alternate two horizontal, two vertical: U+2506 gives 2 & 2, vertical,
  // and U+2508 gives 4 & 2 = 0, horizontal.
  if (u <= 0x250B) return ((u - 0x2504) & 2) ? U | D : L | R;
  if (u <= 0x250F) return R | D;
  if (u <= 0x2513) return L | D;
  if (u <= 0x2517) return R | U;
  if (u <= 0x251B) return L | U;
  if (u <= 0x2523) return U | D | R;
  if (u <= 0x252B) return U | D | L;
  if (u <= 0x2533) return L | R | D;
  if (u <= 0x253B) return L | R | U;
  if (u <= 0x254B) return L | R | U | D;
  if (u <= 0x254F) return ((u - 0x254C) & 2) ? U | D : L | R;
  if (u <= 0x256C) return 0;  // double lines: code page 437 has them all
  if (u <= 0x2570) {
    const unsigned rounded[] = {R | D, L | D, L | U, R | U};
    return rounded[u - 0x256D];
  }
  if (u <= 0x2573) return 0;  // diagonals
  if (u <= 0x257B) {
    // Light halves come first, then the heavy ones in the same order: U+2578 gives 4 % 4 = 0, a
    // left arm like U+2574.
    const unsigned half[] = {L, U, R, D};
    return half[(u - 0x2574) % 4];
  }
  // U+257C-257F are full lines of mixed weight, the odd codes vertical.
  return (u & 1) ? U | D : L | R;
}

// The PC's own line character with those arms, or a drawn piece where it has none.
uint16_t line_glyph(unsigned arms) {
  constexpr unsigned L = Cell::kLeft, R = Cell::kRight, U = Cell::kUp, D = Cell::kDown;
  switch (arms) {
    case L | R: return 0xC4;
    case U | D: return 0xB3;
    case R | D: return 0xDA;
    case L | D: return 0xBF;
    case R | U: return 0xC0;
    case L | U: return 0xD9;
    case U | D | R: return 0xC3;
    case U | D | L: return 0xB4;
    case L | R | D: return 0xC2;
    case L | R | U: return 0xC1;
    case L | R | U | D: return 0xC5;
    // The cases cover each set of two or more arms, so a single arm lands here: a left one becomes
    // 0x201.
    default: return static_cast<uint16_t>(Cell::kLineGlyph + arms);
  }
}

// The font's own character wins; shapes, line pieces and finally '?' are fallbacks, in that order.
uint16_t glyph_of(uint32_t u) {
  if (u == 0 || u == 0xFFFFFFFFu) return ' ';  // empty, or the right half of a wide character
  int b = pc::cp437_from_glyph(u);
  if (b >= 0) return static_cast<uint16_t>(b);
  if (u >= 0x2580 && u <= 0x259F) return static_cast<uint16_t>(Cell::kBlockGlyph + (u - 0x2580));
  if (unsigned arms = box_arms(u)) return line_glyph(arms);
  return '?';
}

}  // namespace

TermModel::TermModel(int rows, int cols) : rows_(rows), cols_(cols), dirty_(static_cast<size_t>(rows), true) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, output, this);
  VTermState* state = vterm_obtain_state(vt_);
  // Terminal colour n is PC colour terminal_index(n); the bright ones follow the same order.
  for (int pc_colour = 0; pc_colour < 16; ++pc_colour) {
    VTermColor c = vga(pc_colour);
    vterm_state_set_palette_color(state, (pc_colour & 8) | pc::terminal_index(pc_colour), &c);
  }
  VTermColor fg = vga(7), bg = vga(0);
  vterm_state_set_default_colors(state, &fg, &bg);
  vterm_state_set_bold_highbright(state, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  // Comes last so that the cleared screen starts with the colours set above and its events reach
  // the callbacks.
  vterm_screen_reset(screen_, 1);
}

// Also frees the state and the screen, which belong to vt_.
TermModel::~TermModel() { vterm_free(vt_); }

void TermModel::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void TermModel::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  dirty_.assign(static_cast<size_t>(rows), true);
}

Cell TermModel::cell(int row, int col) const {
  VTermScreenCell vc;
  Cell c;
  if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &vc)) return c;
  VTermColor fg = vc.fg, bg = vc.bg;
  vterm_screen_convert_color_to_rgb(screen_, &fg);
  vterm_screen_convert_color_to_rgb(screen_, &bg);
  c.fg = rgb(fg);
  c.bg = rgb(bg);
  if (vc.attrs.bold) c.fg = brighten(c.fg);
  // Swapped after brightening, so bold reverse text gets the bright colour as its background.
  if (vc.attrs.reverse) std::swap(c.fg, c.bg);
  c.glyph = glyph_of(vc.chars[0]);
  c.blink = vc.attrs.blink;
  return c;
}

std::vector<bool> TermModel::take_dirty() {
  std::vector<bool> out(static_cast<size_t>(rows_), false);
  out.swap(dirty_);
  return out;
}

void TermModel::mark_all_dirty() { dirty_.assign(static_cast<size_t>(rows_), true); }

std::string TermModel::take_replies() { return std::exchange(replies_, {}); }

std::optional<std::pair<int, int>> TermModel::take_resize_request() {
  return std::exchange(resize_request_, {});
}

void TermModel::on_damage(int start_row, int end_row) {
  for (int r = std::max(0, start_row); r < end_row && r < rows_; ++r) dirty_[static_cast<size_t>(r)] = true;
}

void TermModel::on_cursor(int row, int col) {
  // The row the cursor leaves is redrawn too, or its old underline would stay on the picture.
  on_damage(cursor_row_, cursor_row_ + 1);
  cursor_row_ = row;
  cursor_col_ = col;
  on_damage(row, row + 1);
}

void TermModel::on_prop(int prop, bool flag) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    cursor_visible_ = flag;
    on_damage(cursor_row_, cursor_row_ + 1);
  } else if (prop == VTERM_PROP_ALTSCREEN) {
    alt_screen_ = flag;
  }
}

void TermModel::on_reply(const char* bytes, size_t len) { replies_.append(bytes, len); }

void TermModel::on_csi(const long* args, int argc, char command, bool plain) {
  // xterm's window manipulation: 8 sets the text area in characters; a missing or zero
  // size keeps the current one.
  if (!plain || command != 't' || argc < 1 || CSI_ARG(args[0]) != 8) return;
  // The cap at 10000 makes the value fit an int before the clamp. CSI 8;50t asks for 50 rows,
  // limited to kMaxRows, and keeps the current columns.
  auto arg = [&](int i, int current) {
    long v = i < argc ? CSI_ARG(args[i]) : CSI_ARG_MISSING;
    return v == CSI_ARG_MISSING || v <= 0 ? current : static_cast<int>(std::min<long>(v, 10000));
  };
  int rows = std::clamp(arg(1, rows_), 1, kMaxRows);
  int cols = std::clamp(arg(2, cols_), 1, kMaxCols);
  // A later request replaces one not yet taken.
  resize_request_ = {rows, cols};
}

}  // namespace qwin
