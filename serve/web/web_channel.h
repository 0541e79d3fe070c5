#pragma once
// One WebSocket between the server's loop and the thread that speaks HTTP and WebSocket:
// whole messages each way, the end of the connection, under one lock. The loop's side never
// blocks on the page: it hands over a message and is told when the queue has drained.
#include <deque>
#include <mutex>
#include <string>

namespace serve::web {

struct WebChannel {
  std::mutex mutex;
  // loop -> page
  std::deque<std::string> outbox;
  size_t outbox_bytes = 0;
  bool close_requested = false;  // close after the outbox is sent
  bool want_drained = false;     // the loop holds an update back until the outbox is empty
  // page -> loop
  std::deque<std::string> inbox;
  bool closed = false;  // the page went away (or was sent away)
  std::string close_reason;
  // the connection's peer as the listener saw it
  std::string address;
  uint64_t id = 0;
};

}  // namespace serve::web
