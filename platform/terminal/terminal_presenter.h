#pragma once
// Shows video memory on the controlling terminal and reads its key bytes. The terminal is
// taken (raw input, alternate screen, no auto-wrap) only at the first frame shown, so a
// program that only writes to stdout leaves it alone. One per process.
#include <termios.h>

#include <string>

#include "platform/keyboard/key_decoder.h"
#include "platform/screen/video_memory.h"
#include "platform/terminal/frame_encoder.h"
#include "platform/terminal/frame_pacer.h"
#include "platform/terminal/presenter.h"
#include "platform/terminal/term_probe.h"

namespace pc {

class TerminalPresenter : public Presenter {
 public:
  // Half a period of the VGA blink (about 1.9 Hz).
  static constexpr int64_t kBlinkHalfUs = 266667;

  explicit TerminalPresenter(std::string tty_path = "/dev/tty");
  ~TerminalPresenter() override;  // gives the terminal back if still taken
  TerminalPresenter(const TerminalPresenter&) = delete;
  TerminalPresenter& operator=(const TerminalPresenter&) = delete;

  // Throws pc::RuntimeError (device I/O) when there is no terminal to show on.
  void show(const VideoMemory& screen, int64_t now_us) override;
  // Keys from the terminal's bytes; waits on the real clock, as the terminal's user types.
  std::vector<std::string> wait_keys(int64_t timeout_us, bool asked) override;
  void suspend() override;
  void resume() override;
  void finish(const VideoMemory& screen) override;
  int64_t next_redraw_us(int64_t now_us) const override;
  const TermCaps* terminal_caps() const override { return caps_known_ ? &encoder_.caps() : nullptr; }

  // Leaves full-screen mode without writing the final screen (idempotent).
  void restore();
  bool entered() const { return entered_ && !finished_; }
  // Why the terminal could not be taken, or "" (a program's own error handler may have
  // caught the error, with no screen to show its message on).
  const std::string& failure() const { return failure_; }
  // What the terminal was found to do (known once the first frame is shown).
  const TermCaps& caps() const { return encoder_.caps(); }

  // How long to wait for the terminal to grow when asked to.
  static constexpr int kResizeWaitMs = 200;
  // Answers that come after the deadline are still told from keys for this long.
  static constexpr int64_t kLateAnswersUs = 2000000;
  // A look for keys this soon after one that found none is answered without asking the
  // terminal: a frame's several looks cost one system call, a key waits at most this long.
  static constexpr int64_t kLookAgainUs = 1000;

 private:
  void enter();
  void find_caps(bool modes_asked);
  void use_caps(const TermCaps& caps);
  // The bytes written after entering and leaving (palette, modes, window size), also given
  // to the guard for the ways out it takes.
  void update_extra();
  // Whether the terminal is ready for a frame (else the frame waits: see FramePacer).
  bool ready_for_frame();
  // Waits (bounded) for the answer to a status query still out, so it reaches no one else.
  void drain_status_answer();
  std::string take_late_answers(std::string bytes);
  void ask_for_size(int rows);
  void write_all(const std::string& bytes);
  void update_size();
  // Waits up to timeout_us for input bytes and returns what arrived.
  std::string wait_input(int64_t timeout_us);

  std::string path_;
  std::string failure_;
  FrameEncoder encoder_;
  KeyDecoder decoder_;
  int fd_ = -1;
  termios saved_{};
  termios raw_{};
  bool entered_ = false;
  bool suspended_ = false;
  bool finished_ = false;
  bool resized_ = false;
  std::string out_;
  bool caps_known_ = false;
  TermEnv env_;
  TermDescription description_;
  ProbeAnswers answers_;
  int64_t late_until_us_ = 0;     // steady clock; 0: no answers outstanding
  int64_t looked_empty_us_ = -1;  // steady clock of the last poll that found nothing
  std::string typed_;             // keys typed while the terminal answered
  std::string enter_extra_, leave_extra_, palette_enter_, palette_leave_, modes_leave_;
  std::string size_leave_;  // back to the window's size before it was grown
  int term_rows_ = 25, term_cols_ = 80;
  int size_asked_ = 0;  // rows the terminal was last asked to have
  // The size asked for and the one the terminal had before it was first asked (0: never).
  int asked_rows_ = 0, asked_cols_ = 0, first_rows_ = 0, first_cols_ = 0;
  FramePacer pacer_;
  bool frame_held_ = false;  // a frame waits for the terminal to be ready
};

}  // namespace pc
