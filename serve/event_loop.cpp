#include "serve/event_loop.h"

#include <libssh/libssh.h>
#include <poll.h>

#include <stdexcept>
#include <thread>

namespace serve {

struct EventLoop::Watch {
  EventLoop* loop;
  int fd;
  short events;
  FdHandler handler;
  bool in_poll = false;
  bool dead = false;
};

EventLoop::EventLoop() : event_(ssh_event_new()) {
  if (!event_) throw std::runtime_error("cannot make an event context");
}

EventLoop::~EventLoop() {
  for (auto& [fd, w] : watches_)
    if (w->in_poll) ssh_event_remove_fd(event_, fd);
  ssh_event_free(event_);
}

int EventLoop::trampoline(int, int revents, void* userdata) {
  auto* w = static_cast<Watch*>(userdata);
  if (!w->dead) {
    ++w->loop->handled_;
    w->handler(revents);
  }
  return 0;
}

void EventLoop::watch(int fd, short events, FdHandler handler) {
  unwatch(fd);
  auto w = std::make_shared<Watch>();
  w->loop = this;
  w->fd = fd;
  w->events = events;
  w->handler = std::move(handler);
  watches_[fd] = w;
  to_add_.push_back(w);
}

void EventLoop::set_events(int fd, short events) {
  auto it = watches_.find(fd);
  if (it == watches_.end() || it->second->events == events) return;
  // libssh fixes a descriptor's events when it is added: the watch is made again.
  FdHandler h = it->second->handler;
  watch(fd, events, std::move(h));
}

void EventLoop::unwatch(int fd) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  it->second->dead = true;
  to_remove_.push_back(it->second);
  watches_.erase(it);
}

void EventLoop::add_ssh_session(ssh_session_struct* s) { sessions_to_add_.push_back(s); }

void EventLoop::remove_ssh_session(ssh_session_struct* s, std::function<void()> then) {
  bool in_poll = true;
  for (auto it = sessions_to_add_.begin(); it != sessions_to_add_.end(); ++it)
    if (*it == s) {
      sessions_to_add_.erase(it);
      in_poll = false;
      break;
    }
  sessions_to_remove_.emplace_back(in_poll ? s : nullptr, std::move(then));
}

int EventLoop::add_round_hook(std::function<void()> fn) {
  round_hooks_[next_hook_] = std::move(fn);
  return next_hook_++;
}

void EventLoop::remove_round_hook(int id) { round_hooks_.erase(id); }

EventLoop::TimerId EventLoop::after(Clock::duration d, std::function<void()> fn) {
  TimerId id = next_timer_++;
  Clock::time_point when = Clock::now() + d;
  timers_[id] = {when, std::move(fn)};
  timer_order_.emplace(when, id);
  return id;
}

void EventLoop::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  auto range = timer_order_.equal_range(it->second.first);
  for (auto o = range.first; o != range.second; ++o)
    if (o->second == id) {
      timer_order_.erase(o);
      break;
    }
  timers_.erase(it);
}

void EventLoop::defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }

void EventLoop::apply_changes() {
  // Removals first: a number closed and reused in this round is added again afterwards.
  for (auto& w : to_remove_)
    if (w->in_poll) {
      ssh_event_remove_fd(event_, w->fd);
      w->in_poll = false;
    }
  to_remove_.clear();
  auto removed = std::move(sessions_to_remove_);
  sessions_to_remove_.clear();
  for (auto& [s, then] : removed) {
    if (s) ssh_event_remove_session(event_, s);
    if (then) then();
  }
  for (auto& w : to_add_)
    if (!w->dead) {
      if (ssh_event_add_fd(event_, w->fd, w->events, &EventLoop::trampoline, w.get()) != SSH_OK)
        throw std::runtime_error("cannot watch a descriptor");
      w->in_poll = true;
    }
  to_add_.clear();
  for (auto* s : sessions_to_add_) ssh_event_add_session(event_, s);
  sessions_to_add_.clear();
}

void EventLoop::run_once(Clock::duration max_wait) {
  apply_changes();
  Clock::time_point start = Clock::now();
  Clock::duration wait = max_wait;
  if (!timer_order_.empty()) wait = std::min(wait, timer_order_.begin()->first - start);
  if (!deferred_.empty()) wait = Clock::duration::zero();
  if (wait < Clock::duration::zero()) wait = Clock::duration::zero();
  int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
  // After a busy round a short pause lets more descriptors become ready, so that one poll
  // over all of them serves many (visitors' programs write frames all the time).
  if (busy_ && ms > 0) {
    std::this_thread::sleep_for(kCoalesce);
    ms = std::max(0, ms - static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(kCoalesce).count()));
  }
  // A watch unwatched in this round stays alive in to_remove_ until the round's end.
  handled_ = 0;
  ssh_event_dopoll(event_, ms);
  busy_ = handled_ > 0;
  // What a handler ended is ended before anything else runs.
  std::vector<std::function<void()>> work;
  work.swap(deferred_);
  for (auto& fn : work) fn();
  Clock::time_point now = Clock::now();
  while (!timer_order_.empty() && timer_order_.begin()->first <= now) {
    TimerId id = timer_order_.begin()->second;
    timer_order_.erase(timer_order_.begin());
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    auto fn = std::move(it->second.second);
    timers_.erase(it);
    fn();
  }
  std::vector<int> hooks;
  for (auto& [id, fn] : round_hooks_) hooks.push_back(id);
  for (int id : hooks) {
    auto it = round_hooks_.find(id);  // a hook may remove hooks
    if (it == round_hooks_.end()) continue;
    auto fn = it->second;
    fn();
  }
  // The removed watches must outlive libssh's last look at them, which is over now.
  apply_changes();
}

}  // namespace serve
