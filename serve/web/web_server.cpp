/*
 * Runs libwebsockets on a thread of its own, serving the page's files and carrying its session.
 * The loop's calls, adopt() and kick(), queue their request under mutex_ and cancel the service
 * wait, which brings the thread into service_requests(). News for the loop goes into other queues
 * under the same mutex, and an eventfd wakes the loop to call drain(), which runs the handlers.
 * Messages themselves travel in each WebChannel under its own lock, and no code here holds that
 * lock and mutex_ together. The lws handles and the connection maps belong to the thread.
 */
#include "serve/web/web_server.h"

#include <libwebsockets.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "serve/web/page_input.h"

namespace serve::web {

namespace {

constexpr const char* kScreenProtocol = "qpack-screen";
constexpr const char* kSessionPath = "/session";

// What the thread knows of an adopted connection (lws's opaque user data).
struct Adopted {
  std::string address;
  // Stays false until the WebSocket is established; a connection that goes away with it still
  // false is reported as ended early.
  bool session = false;
};

// What an HTTP connection is sending (lws keeps it in its zeroed per-connection memory).
struct HttpState {
  const Asset* asset;
  size_t sent;
};

WebServer& server_of(lws* wsi) { return *static_cast<WebServer*>(lws_context_user(lws_get_context(wsi))); }

int http_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  return server_of(wsi).on_http(wsi, reason, user, in, len);
}
int ws_callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
  return server_of(wsi).on_ws(wsi, reason, user, in, len);
}

// lws gives plain HTTP to the first entry, so its place matters; the empty one ends the list.
const lws_protocols kProtocols[] = {
    {"http", http_callback, sizeof(HttpState), 0, 0, nullptr, 0},
    {kScreenProtocol, ws_callback, 0, kMaxPageMessage, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

std::string header(lws* wsi, lws_token_indexes token) {
  int n = lws_hdr_total_length(wsi, token);
  if (n <= 0 || n > 4096) return {};
  std::string s(static_cast<size_t>(n) + 1, '\0');
  if (lws_hdr_copy(wsi, s.data(), n + 1, token) < 0) return {};
  s.resize(static_cast<size_t>(n));
  return s;
}

// A page of another site may not open sessions here: an Origin, when sent, names this host.
bool same_origin(lws* wsi) {
  std::string origin = header(wsi, WSI_TOKEN_ORIGIN);
  if (origin.empty()) return true;
  size_t at = origin.find("://");
  // Compares what follows "://", port included, with the Host header; the scheme plays no part. An
  // Origin of "null" has no "://" and is refused.
  return at != std::string::npos && origin.substr(at + 3) == header(wsi, WSI_TOKEN_HOST);
}

int send_headers(lws* wsi, unsigned status, const Asset* a, size_t length) {
  unsigned char buf[LWS_PRE + 1024];
  // lws may write its own framing into the LWS_PRE bytes before start. p advances with each header
  // and end bounds it, so headers that do not fit make the function return 1.
  unsigned char *start = buf + LWS_PRE, *p = start, *end = buf + sizeof buf - 1;
  auto add = [&](const char* name, const std::string& value) {
    return lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(name),
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), &p, end);
  };
  if (lws_add_http_common_headers(wsi, status, a ? a->type.c_str() : "text/plain; charset=utf-8", length, &p,
                                  end))
    return 1;
  if (a && (add("cache-control:", a->cache_control) || add("etag:", a->etag))) return 1;
  if (add("x-content-type-options:", "nosniff") || add("referrer-policy:", "no-referrer") ||
      add("content-security-policy:",
          "default-src 'self'; connect-src 'self'; style-src 'self' 'unsafe-inline'"))
    return 1;
  return lws_finalize_write_http_header(wsi, start, &p, end) ? 1 : 0;
}

}  // namespace

struct WebServer::Conn {
  std::shared_ptr<WebChannel> channel;
  std::string partial;  // a message in fragments
};

namespace {
// The thread's own bookkeeping, touched only on that thread.
struct ThreadState {
  // conns keeps a channel alive while its WebSocket lives; wsi_of leads from a kicked channel back
  // to its connection. Both are filled when the WebSocket is established and erased when it
  // closes, and must stay in step.
  std::map<lws*, WebServer::Conn> conns;
  std::map<WebChannel*, lws*> wsi_of;
};
// Set only while run() is working and null on other threads, so the callbacks also use it to tell
// whether they are on the service thread.
thread_local ThreadState* thread_state = nullptr;
}  // namespace

WebServer::WebServer(const PageAssets& assets, Events events) : assets_(assets), events_(std::move(events)) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) throw std::runtime_error("eventfd failed");
  lws_set_log_level(LLL_ERR, nullptr);
  lws_context_creation_info info;
  std::memset(&info, 0, sizeof info);
  info.port = CONTEXT_PORT_NO_LISTEN;
  info.protocols = kProtocols;
  info.user = this;
  info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
  info.timeout_secs = 20;
  // Every connection counts against the visitor's address: an idle one is given back soon.
  info.keepalive_timeout = 3;
  context_ = lws_create_context(&info);
  if (!context_) throw std::runtime_error("libwebsockets could not start");
  info.vhost_name = "pack";
  vhost_ = lws_create_vhost(context_, &info);
  if (!vhost_) {
    lws_context_destroy(context_);
    throw std::runtime_error("libwebsockets could not make its host");
  }
  thread_ = std::thread([this] { run(); });
}

// The order matters: stop_ is set before the wait is cancelled so that the woken thread sees it,
// and the thread is joined before its context is destroyed. Destroying the context can still run
// connection_gone(), which may write to wake_fd_, so that is closed last.
WebServer::~WebServer() {
  stop_ = true;
  lws_cancel_service(context_);
  thread_.join();
  lws_context_destroy(context_);
  close(wake_fd_);
}

void WebServer::run() {
  ThreadState state;
  thread_state = &state;
  while (!stop_) lws_service(context_, 1000);
  thread_state = nullptr;
}

void WebServer::adopt(int fd, const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    to_adopt_.emplace_back(fd, address);
  }
  if (!thread_woken_.exchange(true)) lws_cancel_service(context_);
}

void WebServer::kick(WebChannel& channel) {
  {
    std::lock_guard lock(mutex_);
    kicked_.push_back(&channel);
  }
  if (!thread_woken_.exchange(true)) lws_cancel_service(context_);
}

// Callers queue their news before calling this, so that the loop finds it. It takes no lock and
// may be called with mutex_ held.
void WebServer::wake_loop() {
  if (loop_woken_.exchange(true)) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void WebServer::drain() {
  loop_woken_ = false;
  uint64_t count;
  [[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
  // The queues are emptied under the lock but handled outside it, because a handler that calls
  // adopt() or kick() locks mutex_ again.
  std::vector<std::shared_ptr<WebChannel>> opened, changed;
  std::vector<std::string> ended_early;
  {
    std::lock_guard lock(mutex_);
    opened.swap(opened_);
    changed.swap(changed_);
    ended_early.swap(ended_early_);
  }
  for (auto& a : ended_early) events_.ended_early(a);
  // Opened goes before changed: a channel may be in both lists, and its first message would be
  // missed if the change came before the front knew the channel.
  for (auto& c : opened) events_.opened(c);
  for (auto& c : changed) events_.changed(*c);
}

// On the thread: what the loop asked for since the last round.
void WebServer::service_requests() {
  std::vector<std::pair<int, std::string>> adopt;
  std::vector<WebChannel*> kicked;
  // Cleared before the queues are taken, so a request added after the swap wakes the thread again.
  // Cleared afterwards, such a request could sit until some other wake.
  thread_woken_ = false;
  {
    std::lock_guard lock(mutex_);
    adopt.swap(to_adopt_);
    kicked.swap(kicked_);
  }
  for (auto& [fd, address] : adopt) {
    lws* wsi = lws_adopt_socket_vhost(vhost_, fd);  // closes fd when it fails
    if (wsi) {
      lws_set_opaque_user_data(wsi, new Adopted{address});
    } else {
      std::lock_guard lock(mutex_);
      ended_early_.push_back(address);
      wake_loop();
    }
  }
  for (auto& c : kicked) {
    // Only a live channel is in the map (a closed one may be gone: its address is not used).
    auto it = thread_state->wsi_of.find(c);
    if (it != thread_state->wsi_of.end()) lws_callback_on_writable(it->second);
  }
}

void WebServer::connection_gone(lws* wsi) {
  auto* adopted = static_cast<Adopted*>(lws_get_opaque_user_data(wsi));
  if (!adopted) return;
  // Detached before the delete, so a second call for the same connection finds null and does not
  // report or free it twice.
  lws_set_opaque_user_data(wsi, nullptr);
  if (!adopted->session) {
    std::lock_guard lock(mutex_);
    ended_early_.push_back(adopted->address);
    wake_loop();
  }
  delete adopted;
}

int WebServer::on_http(lws* wsi, int reason, void* user, void* in, size_t len) {
  auto* st = static_cast<HttpState*>(user);
  switch (reason) {
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
      if (thread_state) service_requests();
      return 0;
    case LWS_CALLBACK_WSI_DESTROY: connection_gone(wsi); return 0;
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return on_ws(wsi, reason, user, in, len);
    case LWS_CALLBACK_HTTP: {
      const std::string path(static_cast<const char*>(in), len);
      const bool get = lws_hdr_total_length(wsi, WSI_TOKEN_GET_URI) > 0;
      const Asset* a = get ? assets_.find(path) : nullptr;
      if (!a) {
        if (lws_return_http_status(wsi, get ? HTTP_STATUS_NOT_FOUND : HTTP_STATUS_METHOD_NOT_ALLOWED,
                                   nullptr))
          return -1;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
      }
      if (header(wsi, WSI_TOKEN_HTTP_IF_NONE_MATCH) == a->etag) {
        if (send_headers(wsi, HTTP_STATUS_NOT_MODIFIED, a, 0)) return -1;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
      }
      st->asset = a;
      st->sent = 0;
      if (send_headers(wsi, HTTP_STATUS_OK, a, a->body.size())) return -1;
      lws_callback_on_writable(wsi);
      return 0;
    }
    case LWS_CALLBACK_HTTP_WRITEABLE: {
      if (!st->asset) return 0;
      unsigned char buf[LWS_PRE + 16384];
      // At most 16384 bytes go out per turn, and another writable callback is asked for until the
      // body is done: 40000 bytes go as 16384, 16384 and 7232, the last marked final.
      size_t n = std::min(st->asset->body.size() - st->sent, sizeof buf - LWS_PRE);
      std::memcpy(buf + LWS_PRE, st->asset->body.data() + st->sent, n);
      st->sent += n;
      const bool last = st->sent == st->asset->body.size();
      if (lws_write(wsi, buf + LWS_PRE, n, last ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) !=
          static_cast<int>(n))
        return -1;
      if (!last) {
        lws_callback_on_writable(wsi);
        return 0;
      }
      // A kept connection may become writable again with nothing to send; this null is what the
      // check at the top of the case looks for.
      st->asset = nullptr;
      return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    default: return lws_callback_http_dummy(wsi, static_cast<lws_callback_reasons>(reason), user, in, len);
  }
}

int WebServer::on_ws(lws* wsi, int reason, void*, void* in, size_t len) {
  // Off the thread (the context's start and its end, after the thread has gone) there is
  // nothing of the thread's to look at.
  if (!thread_state) {
    if (reason == LWS_CALLBACK_WSI_DESTROY) connection_gone(wsi);
    return reason == LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION ? 1 : 0;
  }
  ThreadState& ts = *thread_state;
  switch (reason) {
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION:
      return header(wsi, WSI_TOKEN_GET_URI) == kSessionPath && same_origin(wsi) ? 0 : 1;
    case LWS_CALLBACK_WSI_DESTROY: connection_gone(wsi); return 0;
    case LWS_CALLBACK_ESTABLISHED: {
      auto channel = std::make_shared<WebChannel>();
      // The address was attached to the connection that owns the socket, which may not be this wsi
      // when the WebSocket is a stream within it.
      auto* adopted = static_cast<Adopted*>(lws_get_opaque_user_data(lws_get_network_wsi(wsi)));
      if (adopted) {
        channel->address = adopted->address;
        adopted->session = true;  // the session's end gives the connection back
      }
      {
        std::lock_guard lock(mutex_);
        channel->id = next_id_++;
        opened_.push_back(channel);
      }
      ts.conns[wsi].channel = channel;
      ts.wsi_of[channel.get()] = wsi;
      wake_loop();
      return 0;
    }
    case LWS_CALLBACK_RECEIVE: {
      auto it = ts.conns.find(wsi);
      if (it == ts.conns.end()) return -1;
      Conn& c = it->second;
      // The page speaks in binary messages of bounded size; anything else ends the session.
      if (!lws_frame_is_binary(wsi) || c.partial.size() + len > kMaxPageMessage) {
        std::lock_guard lock(c.channel->mutex);
        c.channel->close_reason = "the page sent what it should not";
        return -1;
      }
      c.partial.append(static_cast<const char*>(in), len);
      // A message may come as several WebSocket frames, and a frame in several pieces; it is
      // complete only when both have ended.
      if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi)) return 0;
      {
        std::lock_guard lock(c.channel->mutex);
        c.channel->inbox.push_back(std::move(c.partial));
      }
      c.partial.clear();
      {
        std::lock_guard lock(mutex_);
        changed_.push_back(c.channel);
      }
      wake_loop();
      return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
      auto it = ts.conns.find(wsi);
      if (it == ts.conns.end()) return -1;
      WebChannel& ch = *it->second.channel;
      std::string message;
      bool close_now = false, drained = false;
      {
        // One message is sent per callback. It is taken under the lock but written after it, so
        // the loop can go on queueing meanwhile.
        std::lock_guard lock(ch.mutex);
        if (!ch.outbox.empty()) {
          message = std::move(ch.outbox.front());
          ch.outbox.pop_front();
          ch.outbox_bytes -= message.size();
          drained = ch.outbox.empty() && ch.want_drained;
          if (drained) ch.want_drained = false;
        }
        // A message taken in this very turn puts the close off to the next one: with one message
        // queued and a close requested, the first callback sends it and the second closes.
        close_now = ch.outbox.empty() && ch.close_requested && message.empty();
      }
      if (close_now) {
        lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
        return -1;
      }
      if (!message.empty()) {
        std::vector<unsigned char> buf(LWS_PRE + message.size());
        std::memcpy(buf.data() + LWS_PRE, message.data(), message.size());
        if (lws_write(wsi, buf.data() + LWS_PRE, message.size(), LWS_WRITE_BINARY) <
            static_cast<int>(message.size()))
          return -1;
        lws_callback_on_writable(wsi);  // the next message, or the close
        if (drained) {
          std::lock_guard lock(mutex_);
          changed_.push_back(it->second.channel);
          wake_loop();
        }
      }
      return 0;
    }
    case LWS_CALLBACK_CLOSED: {
      auto it = ts.conns.find(wsi);
      if (it == ts.conns.end()) return 0;
      // A copy, because erasing the map entry drops its reference while the channel still has to
      // be queued for the loop.
      auto channel = it->second.channel;
      {
        std::lock_guard lock(channel->mutex);
        channel->closed = true;
        if (channel->close_reason.empty()) channel->close_reason = "the page was closed";
      }
      ts.wsi_of.erase(channel.get());
      ts.conns.erase(it);
      {
        std::lock_guard lock(mutex_);
        changed_.push_back(channel);
      }
      wake_loop();
      return 0;
    }
    default: return 0;
  }
}

}  // namespace serve::web
