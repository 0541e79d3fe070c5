#pragma once
// Runs a program's flow in-process for tests: fake clock, scripted keys, no terminal,
// a temporary current directory; afterwards the test looks at video memory and files.
#include <filesystem>
#include <functional>
#include <string>

#include "machine.h"
#include "sound/music_kit.h"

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

struct TestMachine {
  FakeClock clock;
  NullPresenter presenter;
  Machine m{clock, presenter};
  // Music renders only when a test asks (m.music->render), never to a device.
  TestMachine() { m.music = std::make_shared<sound::MusicKit>(sound::Output::Memory); }

  // Queues keys that arrive one per poll, as a user typing when asked.
  void keys(std::initializer_list<std::string> ks) {
    for (const auto& k : ks) m.keyboard.script(k);
  }
  // Queues each byte of text as a key.
  void type(const std::string& text) {
    for (char c : text) m.keyboard.script(std::string(1, c));
  }
  // The text of a 1-based screen row, and one cell's attribute.
  std::string row(int r) const { return m.screen.row_text(r - 1); }
  uint8_t attr(int r, int c) const { return m.screen.attr(r - 1, c - 1); }
  uint8_t ch(int r, int c) const { return m.screen.ch(r - 1, c - 1); }
};

// Runs flow; returns the exit status of a program end (0 when the flow just returns).
int run_flow(Machine& m, const std::function<void(Machine&)>& flow);

}  // namespace pc
