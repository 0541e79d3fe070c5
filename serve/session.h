#pragma once
// One visitor's visit: the transport on one side, the pack's program on its own
// pseudo-terminal on the other. Bytes and sizes are carried, never changed; output waits in a
// bounded buffer, and while that is full the program's terminal is not read, so the program
// waits in its write and a slow visitor slows nobody else.
#include <sys/types.h>

#include <memory>
#include <set>
#include <string>

#include "serve/event_loop.h"
#include "serve/transport.h"

namespace serve {

class Server;

class Session : public TransportEvents {
 public:
  Session(Server& server, std::unique_ptr<Transport> t, std::string id);
  ~Session() override;

  // Decides the character set (asking the terminal where its type does not tell), then
  // starts the program.
  void start();
  // Ends the visit: a last line for the visitor where there is one, the program stopped,
  // the answers collected, the copy removed, one log line.
  void end(const std::string& why, const std::string& message = {});
  // Collects one answer file of the private directory into the inbox.
  void collect(const std::string& name);
  void child_exited(int status);
  // After the server's SIGTERM.
  void shutdown();

  const std::string& id() const { return id_; }
  const Transport& transport() const { return *transport_; }

  // TransportEvents
  void on_input(std::string_view bytes) override;
  void on_resize(int cols, int rows) override;
  void on_writable() override;
  void on_closed(const std::string& why) override;

  // The character set for a terminal type: "cp437", "utf8", or "" when only asking can tell.
  static std::string charset_for_terminal(const std::string& term);
  // The cursor position report in bytes ("ESC [ row ; col R"): the column, or -1.
  static int reported_column(const std::string& bytes, size_t* end);

 private:
  void launch();
  void on_pty(int revents);
  void flush();
  void write_to_program();
  void update_pty_watch();
  void kill_program();
  void finish();
  void touch();
  void collect_all();

  Server& server_;
  std::unique_ptr<Transport> transport_;
  std::string id_;
  std::string dir_;
  std::string charset_ = "utf8";
  std::string term_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool pty_read_paused_ = false;
  bool probing_ = false;
  std::string probe_answer_;
  std::string out_;     // for the visitor
  std::string in_;      // for the program
  bool muted_ = false;  // the program's output no longer goes to the visitor
  bool ending_ = false, visitor_gone_ = false, child_done_ = false, finished_ = false;
  std::string why_;
  Clock::time_point started_;
  Clock::time_point last_key_;
  EventLoop::TimerId idle_timer_ = 0, cap_timer_ = 0, probe_timer_ = 0, kill_timer_ = 0;
  uint64_t bytes_in_ = 0, bytes_out_ = 0;
  std::set<std::string> collected_;
  int applications_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace serve
