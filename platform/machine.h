#pragma once
// The PC one program runs on: screen, keyboard, clock and the terminal that shows them.
// Programs get it by reference; only main (or a test) creates one.
#include <memory>
#include <string>

#include "clock/clock.h"
#include "errors.h"
#include "keyboard/keyboard.h"
#include "screen/video_memory.h"
#include "terminal/presenter.h"

namespace pc {

namespace sound {
class MusicKit;
}

class Machine {
 public:
  Machine(Clock& clock, Presenter& presenter);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  VideoMemory screen;
  Keyboard keyboard;
  Clock& clock;
  Presenter& presenter;
  // State of the console's ANSI driver (DOS keeps it between writes): colour, saved
  // position, line wrap. The DOS layer's driver works on it.
  struct AnsiState {
    uint8_t attr = 0x07;
    int saved_row = 0;
    int saved_col = 0;
    bool wrap = true;
    std::string pending;  // an escape sequence cut between two writes
  } ansi;

  // The music kit, made by the programs that play music (so a program without music
  // never loads the audio libraries); tests make one with the memory output.
  std::shared_ptr<sound::MusicKit> music;

  // Operation boundary: runs the handlers of pending key traps. Every console, block,
  // window, key, clock and pause call of the libraries calls it.
  void boundary();

  // Shows video memory and gathers the keys that arrived, without waiting.
  void present();

  // Non-waiting read of a DOS key code ("" when none). A program that polls again and
  // again without waiting in between is put to sleep until the next tick or a key, so
  // polling loops never burn a core.
  std::string read_key();
  // Waiting read without echo, one byte at a time: an extended key gives 0, then its
  // scan code at the next call, as DOS did.
  int wait_char();
  // True when a key is waiting (without taking it).
  bool key_waiting();

  // Sleeps until the monotonic time t, showing the screen and gathering keys meanwhile.
  void sleep_until_us(int64_t t);
  void pause_ms(int64_t ms) { sleep_until_us(clock.monotonic_us() + ms * 1000); }
  // Sleeps until the tick count changes.
  void wait_tick() { sleep_until_us(clock.next_tick_us()); }
  float timer() { return clock.seconds(); }

  // Around a child program: show the frame and give the terminal away; take it back.
  void suspend_for_child();
  void resume_after_child();

 private:
  // Takes the keys that arrive within timeout_us into the keyboard. asked: a key poll found
  // none waiting.
  void gather(int64_t timeout_us, bool asked);
  // Waits for keys until the monotonic time t at the latest (waking for a redraw), and puts
  // them in the keyboard.
  void gather_until(int64_t t, bool asked);
  std::string pending_scan_;
  bool polled_empty_ = false;
};

}  // namespace pc
