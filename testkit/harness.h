#pragma once
// Runs a program's flow in-process for tests: fake clock, scripted keys, no terminal,
// a temporary current directory; afterwards the test looks at video memory and files.
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/sound/music_kit.h"

namespace pc {

// A temporary directory that is the current directory for its lifetime.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path old_;
};

// A terminal whose user follows a script: the machine asks it for keys as it asks a real
// one, and its waits pass on the given clock (a fake clock jumps ahead). Shows nothing;
// tests that look at frames override show().
class ScriptedPresenter : public Presenter {
 public:
  explicit ScriptedPresenter(Clock& clock) : clock_(clock) {}
  void show(const VideoMemory&, int64_t) override { ++frames; }
  std::vector<std::string> wait_keys(int64_t timeout_us, bool asked) override;

  // An untimed key is typed when the program asks for a key and none is waiting, one per
  // poll, as a user typing when asked; a timed key once the clock reaches its time.
  void script(const std::string& key) { script_.push_back({-1, key}); }
  void script_at(int64_t us, const std::string& key) { script_.push_back({us, key}); }
  bool script_done() const { return script_.empty(); }
  // How long the program may ask for keys after the script ran out before the run is
  // stopped with ScriptExhausted.
  int64_t idle_limit_us = 3600LL * 1000000;
  int frames = 0;

 private:
  struct Scripted {
    int64_t at;  // -1: untimed
    std::string key;
  };
  // The timed keys whose time has come; the next untimed key, if it is next.
  void take_due(std::vector<std::string>& out);
  void type_untimed(std::vector<std::string>& out);
  Clock& clock_;
  std::deque<Scripted> script_;
  int64_t idle_since_us_ = -1;
};

struct TestMachine {
  FakeClock clock;
  ScriptedPresenter presenter{clock};
  Machine m{clock, presenter};
  // Music renders only when a test asks (m.music->render), never to a device.
  TestMachine() { m.music = std::make_shared<sound::MusicKit>(sound::Output::Memory); }

  // Queues keys that arrive one per poll, as a user typing when asked.
  void keys(std::initializer_list<std::string> ks) {
    for (const auto& k : ks) presenter.script(k);
  }
  // Queues each byte of text as a key.
  void type(const std::string& text) {
    for (char c : text) presenter.script(std::string(1, c));
  }
  // The text of a 1-based screen row, and one cell's attribute.
  std::string row(int r) const { return m.screen.row_text(r - 1); }
  uint8_t attr(int r, int c) const { return m.screen.attr(r - 1, c - 1); }
  uint8_t ch(int r, int c) const { return m.screen.ch(r - 1, c - 1); }
};

// Runs flow; returns the exit status of a program end (0 when the flow just returns).
int run_flow(Machine& m, const std::function<void(Machine&)>& flow);

}  // namespace pc
