/*
 * Carries a browser session between the program and its WebChannel. Output is fed to the terminal
 * model, and a shared timer later has each waiting transport encode what changed into the
 * channel's outbox, under the channel's mutex, and kick the server. In the other direction
 * channel_changed() empties the inbox and passes the translated keys to the events. Those handlers
 * may destroy the transport, so alive_ is copied before such calls and checked after them.
 */
#include "serve/web/web_transport.h"

#include "serve/web/page_input.h"
#include "serve/web/web_server.h"

namespace serve::web {

FrameTick::~FrameTick() {
  if (timer_) loop_.cancel(timer_);
}

void FrameTick::request(WebTransport* t) {
  due_.insert(t);
  if (!timer_) timer_ = loop_.after(kFrame, [this] { tick(); });
}

void FrameTick::forget(WebTransport* t) {
  due_.erase(t);
  now_.erase(t);
}

void FrameTick::tick() {
  // Cleared first, so that a request made during the tick arms a new timer.
  timer_ = 0;
  now_.swap(due_);  // what asks during the tick goes in the next frame
  while (!now_.empty()) {
    WebTransport* t = *now_.begin();
    // Taken out before the call, and the loop starts again from begin(), because paced_update()
    // may lead to forget() for this or another transport and invalidate a held iterator.
    now_.erase(now_.begin());
    t->paced_update();
  }
}

WebTransport::WebTransport(FrameTick& tick, WebServer& server, std::shared_ptr<WebChannel> channel,
                           const std::string& title)
    : tick_(tick), server_(server), channel_(std::move(channel)), model_(25, 80) {
  push(text_message(kTitle, title));
  schedule_update();
}

WebTransport::~WebTransport() {
  tick_.forget(this);
  *alive_ = false;
  if (!closed_) close("the session ended");
}

size_t WebTransport::send(std::string_view bytes) {
  // Output after the close is dropped but reported as taken, so the caller has nothing left to
  // retry.
  if (closed_) return bytes.size();
  model_.feed(bytes);
  schedule_update();
  return bytes.size();
}

size_t WebTransport::pending() const {
  std::lock_guard lock(channel_->mutex);
  return channel_->outbox_bytes;
}

void WebTransport::close(const std::string& why) {
  if (closed_) return;
  // Set before anything is sent, so a second close() does nothing. The events are not told here;
  // end() does that.
  closed_ = true;
  update();  // the last screen, then why it ended
  {
    std::lock_guard lock(channel_->mutex);
    std::string m = text_message(kEnded, why);
    channel_->outbox_bytes += m.size();
    channel_->outbox.push_back(std::move(m));
    // Set under the same lock as the last message, so the thread cannot see the request to close
    // without the reason queued before it.
    channel_->close_requested = true;
  }
  server_.kick(*channel_);
}

void WebTransport::schedule_update() {
  if (update_scheduled_) return;
  update_scheduled_ = true;
  tick_.request(this);
}

void WebTransport::paced_update() {
  update_scheduled_ = false;
  // The terminal's answers (cursor reports, device attributes) and size requests are the
  // program's business, not the page's.
  std::string replies = model_.take_replies();
  if (auto size = model_.take_resize_request()) {
    model_.resize(size->first, size->second);
    if (events_) events_->on_resize(size->second, size->first);
  }
  auto alive = alive_;
  if (!replies.empty() && events_ && !closed_) events_->on_input(replies);
  // The copied flag must be tested first: closed_ is a member and is gone if on_input() destroyed
  // this transport.
  if (!*alive || closed_) return;
  bool in_flight;
  {
    std::lock_guard lock(channel_->mutex);
    in_flight = channel_->outbox_bytes > 0;
    // Nothing is encoded now; changes gather in the model. Once the outbox is empty,
    // channel_changed() sends them as one update.
    if (in_flight) channel_->want_drained = true;  // the thread says when it has gone
  }
  if (!in_flight) update();
}

void WebTransport::update() {
  std::string m = encoder_.update(model_);
  if (!m.empty()) push(std::move(m));
}

void WebTransport::push(std::string message) {
  {
    std::lock_guard lock(channel_->mutex);
    channel_->outbox_bytes += message.size();
    channel_->outbox.push_back(std::move(message));
  }
  server_.kick(*channel_);
}

void WebTransport::end(const std::string& why) {
  if (closed_) return;
  close(why);
  if (events_) events_->on_closed(why);
}

void WebTransport::channel_changed() {
  std::deque<std::string> messages;
  bool gone;
  std::string reason;
  size_t in_flight;
  {
    std::lock_guard lock(channel_->mutex);
    // Swapped out so that the lock is released before the handlers run; they may call close(),
    // which takes the same mutex.
    messages.swap(channel_->inbox);
    gone = channel_->closed;
    reason = channel_->close_reason;
    in_flight = channel_->outbox_bytes;
  }
  auto alive = alive_;
  for (const std::string& m : messages) {
    if (closed_) return;
    std::optional<std::string> bytes = program_bytes(m);
    if (!bytes) {
      end("the page sent what it should not");
      return;
    }
    if (!bytes->empty() && events_) events_->on_input(*bytes);
    if (!*alive) return;
  }
  // Looked at after the messages, so keys that came just before the page left still reach the
  // program.
  if (gone) {
    if (!closed_) {
      closed_ = true;
      if (events_) events_->on_closed(reason);
    }
    return;
  }
  if (in_flight == 0 && !closed_) {
    update();
    if (events_) events_->on_writable();
  }
}

}  // namespace serve::web
