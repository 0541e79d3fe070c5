#pragma once
// The server's one event loop: every listening socket, visitor connection, program terminal,
// the inbox watch and the signals are served by it, on one thread.
//
// It is built on libssh's event context, so that SSH sessions (driven by libssh's own packet
// handling) and plain descriptors share one poll. Contract:
// - Handlers run on the loop's thread, one at a time.
// - watch/unwatch/set_events and add/remove of SSH sessions may be called from any handler;
//   they take effect after the current round, and a descriptor unwatched in a round gets no
//   further call in that round (so a handler may close another connection's descriptor).
// - Timers fire in order of their time; a cancelled timer never fires.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct ssh_event_struct;
struct ssh_session_struct;

namespace serve {

using Clock = std::chrono::steady_clock;

class EventLoop {
 public:
  using FdHandler = std::function<void(int revents)>;
  using TimerId = uint64_t;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Calls handler with poll(2)'s revents when fd is ready for events (POLLIN, POLLOUT).
  void watch(int fd, short events, FdHandler handler);
  void set_events(int fd, short events);
  void unwatch(int fd);

  // SSH sessions whose packets the loop handles (libssh calls the session's callbacks).
  void add_ssh_session(ssh_session_struct* s);
  // Takes the session out of the poll after this round, then calls then (to free it).
  void remove_ssh_session(ssh_session_struct* s, std::function<void()> then = {});

  TimerId after(Clock::duration d, std::function<void()> fn);
  void cancel(TimerId id);
  // Runs fn after the current round (for work that must not happen inside a library's callback).
  void defer(std::function<void()> fn);

  // Runs fn at the end of every round (to look at state a library keeps, such as whether an
  // SSH session is still connected). Returns an id for remove_round_hook.
  int add_round_hook(std::function<void()> fn);
  void remove_round_hook(int id);

  // One round: waits at most max_wait for something to do, runs it, the timers and the deferred work.
  void run_once(Clock::duration max_wait);
  Clock::time_point now() const { return Clock::now(); }

 private:
  struct Watch;
  static int trampoline(int fd, int revents, void* userdata);
  void apply_changes();

  ssh_event_struct* event_;
  std::map<int, std::shared_ptr<Watch>> watches_;  // in the poll, or about to be
  std::vector<std::shared_ptr<Watch>> to_add_, to_remove_;
  std::vector<ssh_session_struct*> sessions_to_add_;
  std::vector<std::pair<ssh_session_struct*, std::function<void()>>> sessions_to_remove_;
  std::map<int, std::function<void()>> round_hooks_;
  int next_hook_ = 1;
  std::multimap<Clock::time_point, TimerId> timer_order_;
  std::map<TimerId, std::pair<Clock::time_point, std::function<void()>>> timers_;
  TimerId next_timer_ = 1;
  std::vector<std::function<void()>> deferred_;
  static constexpr Clock::duration kCoalesce = std::chrono::milliseconds(1);
  int handled_ = 0;    // descriptors served in this round
  bool busy_ = false;  // the last round served some
};

}  // namespace serve
