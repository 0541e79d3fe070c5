// The window on a virtual display: screentest's pixels against the VGA's, keys typed on the
// X keyboard arriving as DOS codes, the program's resize request, and closing the window.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/vga_term/vga_reference.h"
#include "tests/e2e/poll_until.h"
#include "tests/e2e/screentest_rows.h"
#include "testkit/child.h"
#include "qwin/x_display.h"

namespace {

namespace fs = std::filesystem;
using qwin::reference::text;
using qwin::reference::TextCell;
using e2e::operator+;
using Clock = std::chrono::steady_clock;

const std::string kPack = QPACK_PACK_DIR;
constexpr auto kDeadline = std::chrono::seconds(30);

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env_add) {
  pid_t pid = testkit::spawn(argv, env_add);
  EXPECT_NE(pid, -1) << argv[0];
  return pid;
}

// Waits for pid with a deadline; -1 when it did not end (it is killed then).
int wait_exit(pid_t pid) {
  auto end = Clock::now() + kDeadline;
  int status = 0;
  while (Clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

bool wait_until(const std::function<bool()>& ok) { return e2e::poll_until(ok, kDeadline); }

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
};

Picture read_png(const std::string& path) {
  Picture pic;
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return pic;
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return pic;
  pic.width = static_cast<int>(img.width);
  pic.height = static_cast<int>(img.height);
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    pic.px.push_back(uint32_t{rgb[i]} << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return pic;
}

// The VGA's fonts read from the ROM dumps, for the 25-line and the 50-line mode.
const qwin::VgaFont& file_font(int height) {
  static const qwin::VgaFont f16 = qwin::reference::font_file(QPACK_VGA_TTF, 16);
  static const qwin::VgaFont f8 = qwin::reference::font_file(QPACK_VGA_TTF_8X8, 8);
  return height == 8 ? f8 : f16;
}

// Where the picture's row differs from the VGA's picture of cells put at column col, or "".
std::string row_difference(const Picture& pic, int row, int col, const std::vector<TextCell>& cells,
                           int height = 16) {
  const qwin::VgaFont& font = file_font(height);
  std::vector<uint32_t> want = qwin::reference::vga_row(cells, font, 9);
  const int w = static_cast<int>(cells.size()) * 9, h = font.height;
  if (pic.width < (col * 9 + w) || pic.height < (row + 1) * h) return "no picture of that size yet";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t got = pic.px[static_cast<size_t>(row * h + y) * pic.width + col * 9 + x];
      if (got != want[static_cast<size_t>(y) * w + x]) {
        std::ostringstream s;
        s << "row " << row << ", column " << col + x / 9 << ", pixel " << x % 9 << "," << y << ": "
          << std::hex << got << " instead of " << want[static_cast<size_t>(y) * w + x];
        return s.str();
      }
    }
  return {};
}

class WindowE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!*XVFB_EXECUTABLE || !*XDOTOOL_EXECUTABLE) {
      std::fprintf(stderr, "Xvfb or xdotool is not installed: the window's tests are skipped\n");
      std::_Exit(77);
    }
    display_ = std::make_unique<qwin::xtest::VirtualDisplay>(XVFB_EXECUTABLE);
    ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    dir_ = fs::temp_directory_path() / ("qpack-window-e2e-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (window_ > 0) {
      kill(window_, SIGKILL);
      int status;
      waitpid(window_, &status, 0);
    }
    display_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void start(const std::vector<std::string>& command) {
    std::vector<std::string> argv = {kPack + "/qpack-window", "--scale", "1"};
    argv.insert(argv.end(), command.begin(), command.end());
    window_ = spawn(argv, {"DISPLAY=" + display_->name(), "QPACK_WINDOW_PNG=" + png(),
                           "QPACK_WINDOW_TRACE=" + (dir_ / "trace").string()});
  }
  std::string png() const { return (dir_ / "shot.png").string(); }
  std::string trace() const {
    std::ifstream f(dir_ / "trace");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  int xdotool(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv = {XDOTOOL_EXECUTABLE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string cmd;
    for (const auto& a : argv) cmd += "'" + a + "' ";
    cmd = "DISPLAY=" + display_->name() + " " + cmd + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string s;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) s += buf;
    int rc = p ? pclose(p) : -1;
    if (out) *out = s;
    return rc;
  }
  // Waits until the window's picture shows the cells at row, col; reports the last difference.
  void expect_row(int row, int col, const std::vector<TextCell>& cells, const std::string& what,
                  int font_height = 16) {
    std::string diff;
    bool ok = wait_until(
        [&] { return (diff = row_difference(read_png(png()), row, col, cells, font_height)).empty(); });
    EXPECT_TRUE(ok) << what << ": " << diff;
  }
  // The X window with this title, as xdotool finds it.
  std::string window_id(const std::string& title) {
    std::string pattern = "^";  // xdotool matches a regular expression
    for (char c : title)
      pattern +=
          std::isalnum(static_cast<unsigned char>(c)) || c == ' ' ? std::string(1, c) : std::string("\\") + c;
    std::string id;
    wait_until([&] { return xdotool({"search", "--name", pattern + "$"}, &id) == 0 && !id.empty(); });
    return id.substr(0, id.find('\n'));
  }
  // What a window manager does when the user clicks the close button.
  void close_window(const std::string& id) {
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(qwin::xtest::close_x_window(display_->name(), std::stoul(id)));
  }

  std::unique_ptr<qwin::xtest::VirtualDisplay> display_;
  fs::path dir_;
  pid_t window_ = -1;
};

TEST_F(WindowE2e, ScreentestShowsAsTheVgaDrawsIt) {
  start({"screentest"});
  const std::string title = "screentest - [Q] info pack";
  EXPECT_FALSE(window_id(title).empty()) << "the title names the program and the pack";
  for (const auto& r : e2e::screentest_rows()) expect_row(r.row, r.col, r.cells, r.what);
  close_window(window_id(title));
  EXPECT_EQ(wait_exit(window_), 128 + SIGHUP);
  window_ = -1;
}

TEST_F(WindowE2e, KeysArriveAsDosCodesAndClosingHangsUp) {
  start({"screentest"});
  std::string id = window_id("screentest - [Q] info pack");
  ASSERT_FALSE(id.empty());
  expect_row(24, 1, text("Press keys", 0x70), "screentest is up");
  ASSERT_EQ(xdotool({"windowfocus", "--sync", id}), 0);
  const std::pair<std::vector<std::string>, std::string> keys[] = {
      {{"F1"}, "0 59"}, {{"alt+a"}, "0 30"}, {{"Num_Lock", "KP_Begin"}, "53"}, {{"Delete"}, "0 83"}};
  for (const auto& [names, code] : keys) {
    std::vector<std::string> args = {"key"};
    args.insert(args.end(), names.begin(), names.end());
    ASSERT_EQ(xdotool(args), 0);
    expect_row(20, 0, text("Last key: ", 0x0E) + text(code + "      ", 0x0F), "key " + names.back());
  }
  // The window on the screen shows the very pixels of the dump (at scale 1, no frame).
  EXPECT_TRUE(wait_until([&] {
    int w, h;
    std::vector<uint32_t> shown = qwin::xtest::grab_x_window(display_->name(), std::stoul(id), w, h);
    Picture dump = read_png(png());
    return w == dump.width && h == dump.height && shown == dump.px;
  })) << "the window shows what it dumps";
  close_window(id);
  EXPECT_EQ(wait_exit(window_), 128 + SIGHUP) << trace();
  window_ = -1;
  // The hang-up ended screentest by its terminal guard: it left the alternate screen, then
  // died of the signal.
  std::string t = trace();
  size_t close = t.find(" close\n");
  ASSERT_NE(close, std::string::npos) << t;
  EXPECT_NE(t.find(" altscreen 0\n", close), std::string::npos) << t;
  EXPECT_NE(t.find(" ended signal 1\n", close), std::string::npos) << t;
}

TEST_F(WindowE2e, FollowsTheProgramsResizeRequest) {
  // Any command runs; this one asks for 50 lines and prints the size its terminal has then.
  start({"sh", "-c",
         "printf '\\033[8;50;80t'; while [ \"$(stty size)\" != '50 80' ]; do sleep 0.05; done; "
         "stty size; exec sleep 60"});
  // As on a VGA, the 50-line mode draws the 8 x 8 font in the same 720 x 400 pixels.
  expect_row(0, 0, text("50 80", 7), "the program's terminal is 80 x 50, in the 8 x 8 font", 8);
  Picture pic = read_png(png());
  EXPECT_EQ(pic.width, 720);
  EXPECT_EQ(pic.height, 400);
  close_window(window_id("sh - [Q] info pack"));
  EXPECT_EQ(wait_exit(window_), 128 + SIGHUP);
  window_ = -1;
}

TEST_F(WindowE2e, BlinkingTextAndTheCursorFollowTheVgaPhases) {
  // Blinking yellow text, then the cursor shown after it; nothing more is written.
  start({"sh", "-c", "printf '\\033[?25l\\033[5;33mBLINK\\033[0m \\033[?25h'; exec sleep 60"});
  const auto shown = text("BLINK", 0x06), hidden = text("     ", 0x00);
  expect_row(0, 0, shown, "the text in its visible phase");
  expect_row(0, 0, hidden, "the text in its hidden phase");
  expect_row(0, 0, shown, "and back");
  // The underline cursor at column 6, on and off.
  auto cursor_lit = [&](bool lit) {
    return wait_until([&] {
      Picture pic = read_png(png());
      if (pic.width < 720) return false;
      uint32_t px = pic.px[static_cast<size_t>(13) * pic.width + 6 * 9 + 3];
      return (px == 0xAAAAAA) == lit;
    });
  };
  EXPECT_TRUE(cursor_lit(true)) << "cursor on";
  EXPECT_TRUE(cursor_lit(false)) << "cursor off";
  close_window(window_id("sh - [Q] info pack"));
  EXPECT_EQ(wait_exit(window_), 128 + SIGHUP);
  window_ = -1;
}

TEST_F(WindowE2e, AProgramThatIgnoresTheHangUpIsStopped) {
  start({"sh", "-c", "trap '' HUP; echo deaf; while :; do sleep 1; done"});
  expect_row(0, 0, text("deaf", 0x07), "the program is up");
  close_window(window_id("sh - [Q] info pack"));
  EXPECT_EQ(wait_exit(window_), 128 + SIGKILL) << trace();
  window_ = -1;
}

// Without a desktop the window says so and ends, rather than running its program unseen.
TEST(WindowWithoutDisplay, SaysNoDisplayAndEnds) {
  struct Case {
    const char* display;
    const char* what;
  } cases[] = {{"", "no DISPLAY"}, {":97", "a DISPLAY nothing listens on"}};
  for (const auto& c : cases) {
    std::string cmd = "env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY='" + std::string(c.display) + "' '" +
                      kPack + "/qpack-window' sh -c 'echo ran > /dev/null' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
        << c.what << ": status " << status << ", " << out;
    EXPECT_NE(out.find("qpack-window: no display"), std::string::npos) << c.what << ": " << out;
  }
}

}  // namespace
