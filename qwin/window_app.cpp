/*
 * Runs a program on a pseudo-terminal and shows its screen in an SDL window. One loop sleeps until
 * an event or a blink or retry deadline, feeds the program's output from the pump to the terminal
 * model, sends keys and the model's replies back through out_, and redraws the rows that changed.
 * Rows are rendered into pixels_ and then scaled onto the window's surface. The child must exist
 * before the pump, which works on its descriptors, and make_picture must follow each change of the
 * model's size, because the drawing buffers are sized from it.
 */
#include "qwin/window_app.h"

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/vga_term/cell_row.h"
#include "platform/vga_term/key_translate.h"
#include "qwin/layout.h"
#include "qwin/png_dump.h"
#include "qwin/pty_child.h"
#include "qwin/pty_pump.h"
#include "platform/vga_term/term_model.h"

namespace qwin {

namespace {

constexpr int64_t kBlinkHalfUs = 266667;    // the VGA's character blink, about 1.9 Hz
constexpr int64_t kCursorHalfUs = 114286;   // its cursor blink: 8 frames of 70 Hz on, 8 off
constexpr int64_t kHangupWaitUs = 3000000;  // then a program that ignores the hang-up is killed
constexpr int kRows = 25, kCols = 80;

// Monotonic, so setting the wall clock cannot shift the close deadline or the blink phases, which
// are computed from this value.
int64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

// Lines of "<monotonic microseconds> <event>" for tests and benchmarks.
class Trace {
 public:
  // With an empty path, or a file that cannot be opened, f_ stays null and line() does nothing.
  explicit Trace(const std::string& path) : f_(path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {}
  ~Trace() {
    if (f_) std::fclose(f_);
  }
  void line(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (!f_) return;
    std::fprintf(f_, "%lld ", static_cast<long long>(now_us()));
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f_, fmt, ap);
    va_end(ap);
    std::fputc('\n', f_);
    // Flushed line by line, so a reader following the file sees each event at once.
    std::fflush(f_);
  }

 private:
  FILE* f_;
};

class App {
 public:
  explicit App(const WindowOptions& o) : o_(o), trace_(o.trace_path) {}
  ~App();
  int run();

 private:
  bool open_window();
  void make_picture();
  void handle(const SDL_Event& e);
  void begin_close();
  void apply_resize(int rows, int cols);
  void flush_output();
  void draw(int64_t now);
  // Copies picture rows [first, last] (all when first < 0) to the window.
  void present(int first = -1, int last = -1);
  int64_t wait_us(int64_t now) const;

  // A reference, so the options must outlive the App; in run_window both last for the same call.
  const WindowOptions& o_;
  Trace trace_;
  TermModel model_{kRows, kCols};
  std::unique_ptr<PtyChild> child_;
  std::unique_ptr<PtyPump> pump_;
  SDL_Window* win_ = nullptr;
  const VgaFont* font_ = &vga_font();  // the text mode's: 8 x 8 past 25 rows
  SDL_Surface* picture_ = nullptr;     // over pixels_
  int pic_w_ = 0, pic_h_ = 0;
  std::vector<uint32_t> pixels_;
  // Holds one row at a time; draw refills it for each row it renders.
  std::vector<Cell> cells_;
  // Rows that held a blinking cell when last rendered. draw repaints them when the blink phase
  // flips, and wait_us wakes for that flip only if one is set.
  std::vector<bool> blinking_rows_;
  // Bytes for the program that are not written yet: keys, typed text and the model's replies, in
  // the order they were added.
  std::string out_;
  // Set when a key press has already been dealt with, so that the text event that may follow it is
  // dropped.
  bool swallow_text_ = false;
  // The phases as last drawn; draw compares them with the clock's to find what must be repainted.
  bool blink_on_ = true, cursor_on_ = false;
  int cursor_row_ = -1, cursor_col_ = -1;
  bool alt_screen_ = false;
  // Asks draw to copy the whole picture even when no row is dirty; a full present clears it.
  bool need_present_ = true;
  bool closing_ = false, killed_ = false;
  int64_t close_deadline_ = 0;
};

App::~App() {
  // The pump goes before the child because its thread works on the child's descriptors.
  pump_.reset();
  child_.reset();
  if (picture_) SDL_FreeSurface(picture_);
  if (win_) SDL_DestroyWindow(win_);
  SDL_Quit();
}

// Rebuilds all that depends on the model's rows and columns, then marks every row dirty, since the
// new pixels are blank.
void App::make_picture() {
  font_ = &vga_font_for(model_.rows());
  pic_w_ = model_.cols() * o_.cell_width;
  pic_h_ = model_.rows() * font_->height;
  pixels_.assign(static_cast<size_t>(pic_w_) * static_cast<size_t>(pic_h_), 0);
  cells_.resize(static_cast<size_t>(model_.cols()));
  blinking_rows_.assign(static_cast<size_t>(model_.rows()), false);
  if (picture_) SDL_FreeSurface(picture_);
  // The surface points into pixels_ instead of copying it, so it has to be made anew whenever that
  // vector is reassigned. The pitch is in bytes: 80 columns of 9 pixels are 720 pixels, or 2880
  // bytes.
  picture_ = SDL_CreateRGBSurfaceWithFormatFrom(pixels_.data(), pic_w_, pic_h_, 32, pic_w_ * 4,
                                                SDL_PIXELFORMAT_RGB888);
  model_.mark_all_dirty();
  need_present_ = true;
}

bool App::open_window() {
  // Drawn in software straight to the window's own surface, updating only the rows that
  // changed: a few small frames a second need no GPU, every machine (a virtual display too)
  // shows the same pixels, and no GL context costs start-up time.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Only the desktop's own drivers: past a display that cannot be opened SDL would try
  // others that show nothing there. SDL_VIDEODRIVER, where the user set it, still decides.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland && *wayland ? "wayland,x11" : "x11");
  const char* display = std::getenv("DISPLAY");
  const char* shown = display && *display ? display : wayland && *wayland ? wayland : "the display";
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "qpack-window: no display (cannot open %s: %s)\n", shown, SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!std::getenv("SDL_VIDEODRIVER") && driver && std::strcmp(driver, "x11") != 0 &&
      std::strcmp(driver, "wayland") != 0) {
    std::fprintf(stderr, "qpack-window: no display (cannot open %s)\n", shown);
    return false;
  }
  int w = kCols * o_.cell_width, h = kRows * vga_font_for(kRows).height;
  int scale = o_.scale;
  if (scale <= 0) {
    // These bounds stand if SDL cannot tell the desktop's, as the call's result is not checked.
    SDL_Rect area{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &area);
    // Room for the title bar and frame the desktop adds.
    scale = scale_for(area.w - 16, area.h - 48, w, h, o_.aspect_4_3);
  }
  Uint32 flags = SDL_WINDOW_RESIZABLE | (o_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  win_ = SDL_CreateWindow(o_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * scale,
                          shown_height(w * scale, w, h, o_.aspect_4_3), flags);
  // Asking for the surface here turns a window that cannot be drawn on into a start-up error.
  if (!win_ || !SDL_GetWindowSurface(win_)) {
    std::fprintf(stderr, "qpack-window: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetWindowMinimumSize(win_, 160, 90);
  make_picture();
  // Makes SDL send SDL_TEXTINPUT, from which handle takes the characters of keys that have no
  // bytes of their own.
  SDL_StartTextInput();
  return true;
}

// The child starts before SDL, so a failure to start it returns 127 without opening a window.
int App::run() {
  try {
    child_ =
        std::make_unique<PtyChild>(o_.command, o_.dir, kRows, kCols,
                                   std::vector<std::string>{"TERM=xterm-256color", "COLORTERM=truecolor",
                                                            "TMUX", "TMUX_PANE", "STY", "LINES", "COLUMNS"});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qpack-window: %s\n", e.what());
    return 127;
  }
  trace_.line("start %d", static_cast<int>(child_->pid()));
  if (!open_window()) {
    // The program is already running here and would otherwise go on without a screen.
    child_->signal(SIGHUP);
    return 1;
  }
  trace_.line("window");
  Uint32 output_event = SDL_RegisterEvents(1);
  pump_ = std::make_unique<PtyPump>(child_->master(), child_->exit_fd(), output_event);
  // Shows the still black picture at once, before any output has been drawn.
  present();

  for (;;) {
    int64_t wait = wait_us(now_us());
    SDL_Event e;
    // A negative wait means nothing is timed, so only an event wakes the loop. Otherwise the time
    // is rounded up to milliseconds: 114286 becomes 115, so the loop wakes after the cursor's
    // flip, not just before it, and 0 becomes 1.
    int got = wait < 0
                  ? SDL_WaitEvent(&e)
                  : SDL_WaitEventTimeout(&e, static_cast<int>(std::max<int64_t>(1, (wait + 999) / 1000)));
    if (got) {
      handle(e);
      while (SDL_PollEvent(&e)) handle(e);
    }
    // The pump's event serves only to wake the loop: handle ignores its type, and the bytes are
    // fetched on each pass whatever the cause.
    std::string bytes = pump_->take();
    model_.feed(bytes);
    out_ += model_.take_replies();
    // Done before draw, whose buffers must match the model's new size.
    if (auto size = model_.take_resize_request()) apply_resize(size->first, size->second);
    if (model_.alt_screen() != alt_screen_) {
      alt_screen_ = model_.alt_screen();
      trace_.line("altscreen %d", alt_screen_ ? 1 : 0);
    }
    flush_output();
    if (pump_->ended()) break;
    int64_t now = now_us();
    // killed_ keeps the signal to one, and stops wait_us from counting a deadline that has passed.
    if (closing_ && !killed_ && now >= close_deadline_) {
      child_->signal(SIGKILL);
      killed_ = true;
    }
    draw(now);
  }
  int status = 0;
  child_->reap(status, true);
  trace_.line("ended %s", describe_status(status).c_str());
  // A program ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Returns the microseconds to the nearest timed task, or -1 if there is none. Blinks wait for the
// rest of their half period: at 300000 the cursor is 71428 into its third one, so 42858 remain.
int64_t App::wait_us(int64_t now) const {
  int64_t wait = -1;
  auto at_most = [&](int64_t us) { wait = wait < 0 ? us : std::min(wait, us); };
  if (!out_.empty()) at_most(10000);  // the program is not reading: try again soon
  if (std::find(blinking_rows_.begin(), blinking_rows_.end(), true) != blinking_rows_.end())
    at_most(kBlinkHalfUs - now % kBlinkHalfUs);
  if (model_.cursor_visible()) at_most(kCursorHalfUs - now % kCursorHalfUs);
  // Held at 0 once the deadline has passed, because a negative value would read as no limit.
  if (closing_ && !killed_) at_most(std::max<int64_t>(0, close_deadline_ - now));
  return wait;
}

void App::handle(const SDL_Event& e) {
  switch (e.type) {
    // SDL can send both a close event and a quit for the same window; begin_close ignores the
    // second.
    case SDL_QUIT: begin_close(); break;
    case SDL_WINDOWEVENT:
      // Events such as an expose or a resize can leave the window's contents stale, so the whole
      // picture is copied again.
      if (e.window.event == SDL_WINDOWEVENT_CLOSE)
        begin_close();
      else
        need_present_ = true;
      break;
    case SDL_KEYDOWN: {
      if (closing_) break;
      SDL_Keycode key = e.key.keysym.sym;
      uint16_t mods = e.key.keysym.mod;
      trace_.line("key %d %d", static_cast<int>(key), static_cast<int>(mods));
      if (is_fullscreen_key(key, mods)) {
        // SDL_WINDOW_FULLSCREEN_DESKTOP includes this bit, so the test also recognises the mode
        // set below.
        bool full = SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN;
        SDL_SetWindowFullscreen(win_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        need_present_ = true;
        swallow_text_ = true;
        break;
      }
      std::string bytes = key_bytes(key, mods);
      // A key that sent its own bytes must not type its character as well.
      swallow_text_ = !bytes.empty();
      out_ += bytes;
      break;
    }
    case SDL_TEXTINPUT:
      if (closing_) break;
      if (swallow_text_) {
        swallow_text_ = false;
        break;
      }
      out_ += text_bytes(e.text.text);
      break;
    default: break;
  }
}

void App::begin_close() {
  // A second request must not push the deadline back.
  if (closing_) return;
  closing_ = true;
  trace_.line("close");
  // As a terminal that goes away: the program gets its hang-up and ends its own way.
  child_->signal(SIGHUP);
  // The window stays until the program has gone (hiding it early upsets SDL's X11 code).
  close_deadline_ = now_us() + kHangupWaitUs;
}

void App::apply_resize(int rows, int cols) {
  if (rows == model_.rows() && cols == model_.cols()) return;
  trace_.line("resize %d %d", rows, cols);
  // The scale is measured before make_picture replaces pic_w_: a 720-pixel picture shown 1440 wide
  // gives 2. It is at least 1, even in a smaller window.
  int out_w = 0, out_h = 0;
  SDL_GetWindowSize(win_, &out_w, &out_h);
  Rect now = fit_picture(out_w, out_h, pic_w_, pic_h_, o_.aspect_4_3);
  int scale = std::max(1, now.w / std::max(1, pic_w_));
  model_.resize(rows, cols);
  child_->resize(rows, cols);
  make_picture();
  // A full-screen window keeps its size, and present fits the new picture into it.
  if (SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN) return;
  // A limit large enough not to matter, for when the desktop's bounds are unknown. The scale may
  // shrink to fit the desktop but does not grow.
  SDL_Rect area{0, 0, 1 << 14, 1 << 14};
  SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(win_), &area);
  scale = std::min(scale, scale_for(area.w - 16, area.h - 48, pic_w_, pic_h_, o_.aspect_4_3));
  SDL_SetWindowSize(win_, pic_w_ * scale, shown_height(pic_w_ * scale, pic_w_, pic_h_, o_.aspect_4_3));
}

// Writes what the non-blocking terminal accepts. On EAGAIN the rest stays in out_ and wait_us has
// the loop retry within 10 ms, so a program that does not read cannot freeze the window.
void App::flush_output() {
  while (!out_.empty()) {
    ssize_t w = write(child_->master(), out_.data(), out_.size());
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) return;
    if (w <= 0) {  // the terminal is gone; its end is on its way
      out_.clear();
      return;
    }
    out_.erase(0, static_cast<size_t>(w));
  }
}

// Repaints the rows the model marked, those with blinking cells when the phase flips, and the
// cursor's old and new rows.
void App::draw(int64_t now) {
  std::vector<bool> dirty = model_.take_dirty();
  // The phase comes from the clock, not a counter, so late wake-ups do not add up: at 300000 the
  // quotient is 1, which is off.
  bool blink_on = (now / kBlinkHalfUs) % 2 == 0;
  if (blink_on != blink_on_) {
    blink_on_ = blink_on;
    for (size_t r = 0; r < dirty.size(); ++r)
      if (blinking_rows_[r]) dirty[r] = true;
  }
  bool cursor_on = model_.cursor_visible() && (now / kCursorHalfUs) % 2 == 0;
  if (cursor_on != cursor_on_ ||
      (cursor_on && (cursor_row_ != model_.cursor_row() || cursor_col_ != model_.cursor_col()))) {
    // The old row is repainted to erase the cursor. It can be -1 before the first cursor, or past
    // the end after a resize to fewer rows.
    if (cursor_row_ >= 0 && cursor_row_ < model_.rows()) dirty[static_cast<size_t>(cursor_row_)] = true;
    cursor_on_ = cursor_on;
    cursor_row_ = model_.cursor_row();
    cursor_col_ = model_.cursor_col();
    if (cursor_row_ >= 0 && cursor_row_ < model_.rows()) dirty[static_cast<size_t>(cursor_row_)] = true;
  }
  // One band is copied from the first to the last repainted row. Unchanged rows between them are
  // still right in pixels_.
  int first = -1, last = -1, count = 0;
  for (int r = 0; r < model_.rows(); ++r) {
    if (!dirty[static_cast<size_t>(r)]) continue;
    bool blinks = false;
    for (int c = 0; c < model_.cols(); ++c) {
      cells_[static_cast<size_t>(c)] = model_.cell(r, c);
      blinks = blinks || cells_[static_cast<size_t>(c)].blink;
    }
    blinking_rows_[static_cast<size_t>(r)] = blinks;
    RowLook look{o_.cell_width, blink_on_, cursor_on_ && r == cursor_row_ ? cursor_col_ : -1};
    render_row(cells_, *font_, look, pixels_.data() + static_cast<size_t>(r) * font_->height * pic_w_,
               static_cast<size_t>(pic_w_));
    if (first < 0) first = r;
    last = r;
    ++count;
  }
  // A pending full copy goes ahead without dirty rows; the trace then reads "frame 0 -1".
  if (count == 0 && !need_present_) return;
  if (need_present_)
    present();
  else
    present(first, last);
  trace_.line("frame %d %d", count, last);
  if (count > 0 && !o_.png_path.empty()) {
    std::string err = write_png(o_.png_path, pixels_, pic_w_, pic_h_);
    if (!err.empty()) std::fprintf(stderr, "qpack-window: %s: %s\n", o_.png_path.c_str(), err.c_str());
  }
}

void App::present(int first, int last) {
  SDL_Surface* out = SDL_GetWindowSurface(win_);  // anew after a resize
  if (!out || !picture_) return;
  Rect r = fit_picture(out->w, out->h, pic_w_, pic_h_, o_.aspect_4_3);
  if (first < 0) {
    // Clears the margins that fit_picture leaves around the picture.
    SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0, 0, 0));
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_BlitScaled(picture_, nullptr, out, &dst);
    SDL_UpdateWindowSurface(win_);
    need_present_ = false;
    return;
  }
  // The band of the window those rows cover.
  int y0 = first * font_->height, y1 = (last + 1) * font_->height;
  SDL_Rect src{0, y0, pic_w_, y1 - y0};
  SDL_Rect dst{r.x, r.y + y0 * r.h / pic_h_, r.w, 0};
  dst.h = r.y + y1 * r.h / pic_h_ - dst.y;
  if (dst.h <= 0) return;
  SDL_BlitScaled(picture_, &src, out, &dst);
  SDL_UpdateWindowSurfaceRects(win_, &dst, 1);
}

}  // namespace

int run_window(const WindowOptions& options) {
  App app(options);
  return app.run();
}

}  // namespace qwin
