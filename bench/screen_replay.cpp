/*
 * Replays terminal output in libvterm, reads the result back as PC cells, and measures what the
 * frame encoder spends on such screens. Bytes go in through feed, and screen() copies the
 * emulator's grid into a Screen that holds each cell twice: normalised by look for changed_cells,
 * and as raw character and attribute for the encoder. The encoder functions use only the second
 * form, copied into video memory of 25 by 80. One encoder sees the frames of a pass in sequence,
 * so they must be given in the order they were shown.
 */
#include "bench/screen_replay.h"

#include <time.h>

#include "platform/screen/video_memory.h"
#include "platform/terminal/colours.h"
#include "platform/cp437/cp437.h"
#include "platform/terminal/frame_encoder.h"

namespace bench_replay {
namespace {

// The PC colour a terminal colour stands for: the VGA colour in 24-bit, the 16 indexed
// colours in the terminal's order, the nearest-of-256 entries.
int pc_colour(VTermScreen* screen, VTermColor c, bool fg) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c)) return 7;
  if (VTERM_COLOR_IS_DEFAULT_BG(&c)) return 0;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    int i = c.indexed.idx;
    if (i < 16) {
      // The mapping runs from PC to terminal, so its inverse is found by trying all 16; the bright
      // bit is ORed in separately.
      for (int pc = 0; pc < 16; ++pc)
        if (((pc & 8) | pc::terminal_index(pc)) == i) return pc;
    }
    for (int pc = 0; pc < 16; ++pc)
      if (pc::nearest_256(pc) == i) return pc;
    // Rewrites c in place as RGB, so the read of c.rgb below is valid for an unmatched index too.
    vterm_screen_convert_color_to_rgb(screen, &c);
  }
  uint32_t rgb = static_cast<uint32_t>(c.rgb.red) << 16 | c.rgb.green << 8 | c.rgb.blue;
  for (int pc = 0; pc < 16; ++pc)
    if (pc::kVgaPalette[pc] == rgb) return pc;
  // The match above is exact, so a near miss falls back to light grey or black.
  return fg ? 7 : 0;
}

}  // namespace

std::string Screen::text() const {
  std::string s;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      char32_t ch = at(r, c).ch;
      s += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    s += '\n';
  }
  return s;
}

Replay::Replay(int rows, int cols) : vt_(vterm_new(rows, cols)), rows_(rows), cols_(cols) {
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  // libvterm needs a reset before the screen is used.
  vterm_screen_reset(screen_, 1);
}

Replay::~Replay() { vterm_free(vt_); }

void Replay::feed(const std::string& bytes) {
  vterm_input_write(vt_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

Screen Replay::screen() const {
  Screen s;
  s.rows = rows_;
  s.cols = cols_;
  s.cells.resize(static_cast<size_t>(rows_) * static_cast<size_t>(cols_));
  s.pc.resize(s.cells.size());
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell vc;
      vterm_screen_get_cell(screen_, VTermPos{r, c}, &vc);
      Cell cell;
      // An untouched cell has a zero first character and counts as a space.
      cell.ch = vc.chars[0] ? vc.chars[0] : U' ';
      cell.bg = pc_colour(screen_, vc.bg, false);
      int fg = pc_colour(screen_, vc.fg, true);
      int ch = pc::cp437_from_unicode(cell.ch);
      // Stored before the blanks are normalised below, so a full block keeps its character. The
      // attribute has three background bits: foreground 15 on background 9 gives 0x1F, the same as
      // on background 1.
      s.pc[s.index(r, c)] = {static_cast<uint8_t>(ch < 0 ? '?' : ch),
                             static_cast<uint8_t>(fg | (cell.bg & 7) << 4)};
      // A full block in colour 4 on 1 looks like a blank on 4. The next test then leaves fg at -1,
      // so cells that look alike compare equal.
      if (cell.ch == U'\u2588') cell.ch = U' ', cell.bg = fg;
      if (cell.ch == U' ' || cell.ch == U'\u00A0' || fg == cell.bg)
        cell.ch = U' ';
      else
        cell.fg = fg;
      s.cells[s.index(r, c)] = cell;
    }
  return s;
}

int changed_cells(const Screen& a, const Screen& b) {
  int n = 0;
  for (size_t i = 0; i < a.cells.size() && i < b.cells.size(); ++i) n += !(a.cells[i] == b.cells[i]);
  return n;
}

namespace {

void to_video_memory(const Screen& s, pc::VideoMemory& vm) {
  for (int r = 0; r < 25 && r < s.rows; ++r)
    for (int c = 0; c < 80 && c < s.cols; ++c) {
      auto [ch, attr] = s.pc[s.index(r, c)];
      vm.put(r, c, ch, attr);
    }
}

}  // namespace

double encoder_bytes(const std::vector<Screen>& frames, const pc::TermCaps& caps) {
  return encoder_run(frames, caps, pc::WriteOrder::kTrial).bytes;
}

EncoderRun encoder_run(const std::vector<Screen>& frames, const pc::TermCaps& caps, pc::WriteOrder order) {
  // The frames as video memory first, so that only the encoder is timed.
  std::vector<pc::VideoMemory> screens(frames.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    to_video_memory(frames[f], screens[f]);
    screens[f].cursor_visible = false;
  }
  constexpr int kPasses = 20;
  EncoderRun run;
  double seconds = 0;
  std::string out;
  for (int pass = 0; pass < kPasses; ++pass) {
    pc::FrameEncoder enc(caps);
    enc.set_write_order(order);
    enc.set_terminal_size(25, 80);
    double bytes = 0;
    for (size_t f = 0; f < screens.size(); ++f) {
      out.clear();
      timespec t0{}, t1{};
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
      enc.encode(screens[f], true, out);
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
      // The first frame is encoded to give the later ones their starting point, but is not
      // counted.
      if (f == 0) continue;
      bytes += static_cast<double>(out.size());
      seconds +=
          static_cast<double>(t1.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double>(t1.tv_nsec - t0.tv_nsec);
    }
    // Overwritten on each pass, while the seconds add up over all passes.
    run.bytes = bytes;
  }
  // Three frames in 20 passes make 40 timed encodes, so 0.004 s in total is 100 us a frame. With
  // fewer than two frames the divisor would be useless and the time stays 0.
  if (screens.size() > 1)
    run.us_per_frame = 1e6 * seconds / kPasses / static_cast<double>(screens.size() - 1);
  return run;
}

double encoder_repaint_bytes(const Screen& frame, const pc::TermCaps& caps) {
  pc::FrameEncoder enc(caps);
  enc.set_terminal_size(25, 80);
  pc::VideoMemory vm;
  vm.cursor_visible = false;
  to_video_memory(frame, vm);
  std::string out;
  enc.encode(vm, true, out);
  return static_cast<double>(out.size());
}

}  // namespace bench_replay
