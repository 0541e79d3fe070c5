#pragma once
// A visitor over telnet for tests and benchmarks of the server: libtelnet speaks the
// protocol (terminal type, window size, binary), libvterm is the visitor's 80 x 25 screen,
// so a test waits for what a visitor would read. Non-blocking, so one thread can drive
// many visitors with poll(2).
#include <cstdint>
#include <string>
#include <string_view>

struct telnet_t;
struct VTerm;
struct VTermScreen;

namespace e2e {

class TelnetVisitor {
 public:
  // Connects to 127.0.0.1:port from `source` (a loopback address, so that each visitor can
  // have an address of its own); throws std::runtime_error.
  TelnetVisitor(const std::string& source, int port, const std::string& terminal = "xterm-256color");
  ~TelnetVisitor();
  TelnetVisitor(const TelnetVisitor&) = delete;
  TelnetVisitor& operator=(const TelnetVisitor&) = delete;

  int fd() const { return fd_; }
  // Reads what has arrived and sends what waits; false once the connection has ended.
  bool pump();
  bool open() const { return fd_ >= 0 && !ended_; }
  // Ends the connection as a visitor closing the window.
  void hang_up();

  void send_keys(std::string_view bytes);
  // The screen's text, rows joined with '\n'.
  std::string screen() const;
  bool shows(std::string_view text) const { return screen().find(text) != std::string::npos; }
  // Counts the screen's changes, and the bytes received.
  uint64_t changes() const { return changes_; }
  uint64_t bytes_in() const { return bytes_in_; }

 private:
  friend struct VisitorCallbacks;
  void flush();

  int fd_ = -1;
  bool ended_ = false;
  std::string terminal_;
  std::string out_;
  telnet_t* telnet_ = nullptr;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  uint64_t changes_ = 0, bytes_in_ = 0;
};

}  // namespace e2e
