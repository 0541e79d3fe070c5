// A stand-in server for the browser tests until the server's own sessions take browsers:
// the listener, the web front and, for each page, the program on a terminal of its own in a
// copy of the pack. It prints "port N" when it listens, "start PID" and "end PID" for each
// session, and ends on SIGTERM.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "serve/event_loop.h"
#include "serve/listener.h"
#include "serve/web/web_front.h"
#include "window/pty_child.h"

namespace fs = std::filesystem;

namespace {

// The SIGTERM handler does nothing but set this flag; main's loop tests it between turns of the
// event loop, so the clean-up runs as ordinary code and not inside the handler.
volatile std::sig_atomic_t stop = 0;

// One page's session: it owns the transport, the program and the program's copy of the pack.
// Program output goes from read_program() to the transport, page input from on_input() to the
// terminal. Whichever side ends first, finish() asks the owner to destroy the session, and the
// destructor does the clean-up.
class Session : public serve::TransportEvents {
 public:
  Session(serve::EventLoop& loop, std::unique_ptr<serve::Transport> t, const fs::path& pack, const std::string& program,
          int n, std::function<void(Session*)> done)
      : loop_(loop), t_(std::move(t)), done_(std::move(done)) {
    // The process id keeps servers running side by side apart, n the sessions of one server:
    // process 4321's second session gets qpack-web-host-4321-2.
    dir_ = fs::temp_directory_path() / ("qpack-web-host-" + std::to_string(getpid()) + "-" + std::to_string(n));
    fs::copy(pack, dir_, fs::copy_options::recursive);
    child_ = std::make_unique<qwin::PtyChild>(std::vector<std::string>{(dir_ / program).string()}, dir_.string(),
                                              t_->rows(), t_->cols(),
                                              std::vector<std::string>{"TERM=" + t_->terminal_type(), "COLORTERM=truecolor"});
    std::printf("start %d\n", child_->pid());
    std::fflush(stdout);
    // Only now that child_ exists: on_input() and on_resize() use it without a check.
    t_->set_events(this);
    loop_.watch(child_->master(), POLLIN, [this](int) { read_program(); });
  }
  ~Session() override {
    // The order matters: the terminal is unwatched while child_ still exists, and the program is
    // killed before its directory is removed.
    loop_.unwatch(child_->master());
    child_->signal(SIGKILL);
    int status;
    child_->reap(status, true);
    std::printf("end %d\n", child_->pid());
    std::fflush(stdout);
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void on_input(std::string_view bytes) override {
    [[maybe_unused]] ssize_t n = write(child_->master(), bytes.data(), bytes.size());
  }
  // The event gives columns first, the child takes rows first: 80 columns by 50 rows becomes
  // resize(50, 80).
  void on_resize(int cols, int rows) override { child_->resize(rows, cols); }
  void on_writable() override {}
  void on_closed(const std::string&) override { finish(); }

 private:
  void read_program() {
    char buf[16384];
    ssize_t n = read(child_->master(), buf, sizeof buf);
    if (n > 0) {
      t_->send(std::string_view(buf, static_cast<size_t>(n)));
      return;
    }
    // EAGAIN only means no output yet. End of file or another error counts as the program's end;
    // Linux reports EIO once the terminal's other side is closed.
    if (n < 0 && errno == EAGAIN) return;
    t_->close("The program ended.");
    finish();
  }
  void finish() {
    loop_.unwatch(child_->master());
    // done_ destroys this session, whose own callbacks are still on the stack here, so the call is
    // put off.
    loop_.defer([this] { done_(this); });
  }

  serve::EventLoop& loop_;
  std::unique_ptr<serve::Transport> t_;
  std::function<void(Session*)> done_;
  fs::path dir_;
  std::unique_ptr<qwin::PtyChild> child_;
};

class Sink : public serve::TransportSink {
 public:
  Sink(serve::EventLoop& loop, fs::path pack, std::string program)
      : loop_(loop), pack_(std::move(pack)), program_(std::move(program)) {}
  void transport_ready(std::unique_ptr<serve::Transport> t) override {
    std::unique_ptr<Session> s;
    try {
      s = std::make_unique<Session>(loop_, std::move(t), pack_, program_, ++count_,
                                    [this](Session* done) { sessions_.erase(done); });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());  // the transport, dropped, tells the page
      return;
    }
    // The session passes this same address to done_, where erasing the entry destroys it.
    Session* key = s.get();
    sessions_[key] = std::move(s);
  }
  void connection_failed(const serve::Peer&, const std::string&, const std::string&) override {}
  void end_all() { sessions_.clear(); }

 private:
  serve::EventLoop& loop_;
  fs::path pack_;
  std::string program_;
  int count_ = 0;
  std::map<Session*, std::unique_ptr<Session>> sessions_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: web_host PACK_DIR PROGRAM\n");
    return 2;
  }
  std::signal(SIGTERM, [](int) { stop = 1; });
  // Writing to a connection the browser has closed then fails with EPIPE instead of ending the
  // server.
  std::signal(SIGPIPE, SIG_IGN);
  serve::EventLoop loop;
  Sink sink(loop, argv[1], argv[2]);
  serve::web::WebFront front(loop, sink, serve::web::page_title(argv[2]));
  // Port 0 lets the system pick a free one, hence the port line below.
  serve::TcpListener listener(loop, "127.0.0.1", 0, front, nullptr, std::chrono::seconds(20));
  std::printf("port %d\n", listener.port());
  // Into a pipe stdout is block-buffered: without the flush a waiting reader would not see the
  // port.
  std::fflush(stdout);
  while (!stop) loop.run_once(std::chrono::milliseconds(200));
  // Destroys the sessions still open, so their programs and pack copies go too, while the loop
  // they unwatch from is alive.
  sink.end_all();
  front.shutdown();
  return 0;
}
