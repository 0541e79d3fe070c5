/*
 * Serves SSH visitors on the event loop without blocking it. SshFront::start() wraps an accepted
 * descriptor in an SshConnection, and libssh's callbacks then gather user name, key fingerprint,
 * terminal and size until a shell or exec request hands the connection over through ready(). After
 * that, channel data goes to the TransportEvents listener and send() writes the program's output
 * back. Lost connections and renewed room for output are noticed in check(), which the front runs
 * for each live connection on every loop round. After begin(), a null session_ means closed.
 */
#include "serve/ssh_front.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <utility>

namespace serve {

namespace {

std::string sha256_fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t len = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0) return {};
  char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  std::string out = fp ? fp : "";
  ssh_string_free_char(fp);
  ssh_clean_pubkey_hash(&hash);
  return out;
}

// A terminal name from the visitor, made safe for the program's environment.
std::string clean_term(const char* t) {
  // A null name gives an empty string, and the result stops at 64 bytes. Each byte outside the
  // allowed set becomes one underscore, so "xterm 256" turns into "xterm_256".
  std::string out;
  for (const char* p = t; p && *p && out.size() < 64; ++p) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.' || c == '+';
    out += ok ? c : '_';
  }
  return out;
}

}  // namespace

HostKey::HostKey(const std::string& path) : path_(path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key_) != SSH_OK)
      throw std::runtime_error("cannot read the host key " + path);
    if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
  } else {
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key_) != SSH_OK)
      throw std::runtime_error("cannot make a host key");
    // Made under a private umask so the key is never readable by others, not even briefly.
    std::string tmp = path + ".new";
    mode_t old = ::umask(077);
    ::unlink(tmp.c_str());
    // Written beside the real path and renamed over it at the end, so that path never holds half a
    // key.
    int rc = ssh_pki_export_privkey_file(key_, nullptr, nullptr, nullptr, tmp.c_str());
    ::umask(old);
    if (rc != SSH_OK || ::chmod(tmp.c_str(), 0600) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
      ::unlink(tmp.c_str());
      throw std::runtime_error("cannot write the host key " + path);
    }
    made_ = true;
  }
  ssh_key pub = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(key_, &pub) == SSH_OK) {
    fingerprint_ = sha256_fingerprint(pub);
    ssh_key_free(pub);
  }
}

HostKey::~HostKey() { ssh_key_free(key_); }

class SshConnection : public Transport {
 public:
  SshConnection(SshFront& front, Peer peer) : front_(&front), loop_(front.loop()), peer_(std::move(peer)) {
    front.enlist(this);
  }
  ~SshConnection() override {
    shut();
    if (front_) front_->delist(this);
  }

  // Takes the descriptor into a libssh session; false when libssh refuses it.
  bool begin(ssh_bind bind) {
    session_ = ssh_new();
    if (!session_) return false;
    int nolog = SSH_LOG_NOLOG;
    ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &nolog);
    if (ssh_bind_accept_fd(bind, session_, peer_.fd) != SSH_OK) {
      ssh_free(session_);
      session_ = nullptr;
      return false;
    }
    peer_.fd = -1;  // libssh closes it with the session
    std::memset(&server_cb_, 0, sizeof server_cb_);
    server_cb_.userdata = this;
    server_cb_.auth_none_function = &SshConnection::auth_none;
    server_cb_.auth_pubkey_function = &SshConnection::auth_pubkey;
    server_cb_.channel_open_request_session_function = &SshConnection::open_session;
    ssh_callbacks_init(&server_cb_);
    ssh_set_server_callbacks(session_, &server_cb_);
    ssh_set_message_callback(session_, &SshConnection::message, this);
    ssh_set_auth_methods(session_,
                         SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_INTERACTIVE);
    // From here libssh returns SSH_AGAIN instead of waiting, so the key exchange is only begun
    // below and check() carries it on.
    ssh_set_blocking(session_, 0);
    if (ssh_handle_key_exchange(session_) == SSH_ERROR) return false;
    loop_.add_ssh_session(session_);
    return true;
  }

  // Each round: the key exchange's progress, whether the visitor is still there, and whether
  // output can go on.
  void check() {
    if (!session_) return;
    if (!kex_done_) {
      // SSH_AGAIN falls through: the exchange simply goes on next round. Each call to gone() is
      // returned from at once, because the report may destroy this object.
      int rc = ssh_handle_key_exchange(session_);
      if (rc == SSH_OK)
        kex_done_ = true;
      else if (rc == SSH_ERROR)
        return gone("key exchange failed");
    }
    int status = ssh_get_status(session_);
    if ((status & (SSH_CLOSED | SSH_CLOSED_ERROR)) || !ssh_is_connected(session_))
      return gone("visitor closed the connection");
    // An EOF counts as leaving too, so a client that only ends its input also ends the visit.
    if (channel_ && (ssh_channel_is_closed(channel_) || ssh_channel_is_eof(channel_)))
      return gone("visitor closed the channel");
    if (events_ && blocked_ && can_write()) {
      // Cleared before the call, because on_writable() may send again and set it anew.
      blocked_ = false;
      events_->on_writable();
    }
  }

  // Transport
  void set_events(TransportEvents* e) override {
    events_ = e;
    if (events_ && !early_.empty()) {
      // Deferred so that on_input() is not called from inside set_events(); alive guards against a
      // close in between.
      loop_.defer([this, alive = alive_] {
        if (*alive && events_ && !early_.empty()) events_->on_input(std::exchange(early_, {}));
      });
    }
    if (!session_ && events_) {
      loop_.defer([this, alive = alive_] {
        if (*alive && events_) events_->on_closed("visitor closed the connection");
      });
    }
  }
  // Returns how many bytes were taken; the caller keeps the rest. blocked_ records that something
  // was held back, and check() then calls on_writable() once there is room.
  size_t send(std::string_view bytes) override {
    if (!channel_ || !session_) return 0;
    if (!can_write()) {
      blocked_ = true;
      return 0;
    }
    uint32_t window = ssh_channel_window_size(channel_);
    // With 100000 bytes and a window of 50000, at most 32768 go out, so blocked_ is set and the
    // caller still holds the other 67232.
    size_t n = std::min<size_t>({bytes.size(), window, 32768});
    int rc = ssh_channel_write(channel_, bytes.data(), static_cast<uint32_t>(n));
    if (rc == SSH_ERROR) {
      blocked_ = true;
      return 0;
    }
    if (static_cast<size_t>(rc) < bytes.size()) blocked_ = true;
    return static_cast<size_t>(rc);
  }
  size_t pending() const override {
    return session_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) ? 1 : 0;
  }
  void close(const std::string&) override { shut(); }
  std::string protocol() const override { return "ssh"; }
  std::string remote_address() const override { return peer_.address; }
  std::string terminal_type() const override { return term_; }
  std::string user_name() const override { return user_; }
  std::string key_fingerprint() const override { return fingerprint_; }
  int cols() const override { return cols_; }
  int rows() const override { return rows_; }
  // The visitor can choose by login name: "bbs" gives cp437, "utf-8" gives utf8. The match is
  // exact, so "BBS" chooses nothing.
  std::string charset_request() const override {
    if (user_ == "cp437" || user_ == "bbs") return "cp437";
    if (user_ == "utf8" || user_ == "utf-8") return "utf8";
    return {};
  }
  const Peer& peer() const { return peer_; }

 private:
  // Besides the visitor's window this looks at the socket, so that unsent output does not pile up
  // inside libssh.
  bool can_write() const {
    return channel_ && ssh_channel_window_size(channel_) > 0 &&
           !(ssh_get_poll_flags(session_) & SSH_WRITE_PENDING);
  }
  void gone(const std::string& why) {
    shut();
    report_gone(events_, front_, this, why);
  }
  void shut() {
    *alive_ = false;
    if (!session_) return;
    // The members are cleared before libssh is called, so check() or send() entered meanwhile
    // returns at once. The local s also serves the release below, which must not need this object
    // any more.
    ssh_session s = session_;
    ssh_channel ch = channel_;
    session_ = nullptr;
    channel_ = nullptr;
    if (ch && !ssh_channel_is_closed(ch)) {
      ssh_channel_send_eof(ch);
      ssh_channel_close(ch);
    }
    ssh_disconnect(s);
    // Freed once the loop has let go of it; the session frees its channels.
    loop_.remove_ssh_session(s, [s] { ssh_free(s); });
  }
  void make_ready() {
    if (handed_) return;
    handed_ = true;
    if (front_) front_->ready(this);
  }

  static int auth_none(ssh_session, const char* user, void* self) {
    auto* c = static_cast<SshConnection*>(self);
    // Kept even from a refused try, since the name also carries the character set; the latest one
    // counts.
    c->user_ = clean_term(user);
    // The first try is refused so that a client can offer its key; any later one is taken.
    if (c->none_tries_++ == 0) return SSH_AUTH_DENIED;
    return SSH_AUTH_SUCCESS;
  }
  // libssh calls this first for a key that is merely offered and again once the signature has been
  // checked. Only the second call records the fingerprint, so an unproven key leaves no trace.
  static int auth_pubkey(ssh_session, const char* user, ssh_key pubkey, char state, void* self) {
    auto* c = static_cast<SshConnection*>(self);
    c->user_ = clean_term(user);
    if (state == SSH_PUBLICKEY_STATE_NONE) return SSH_AUTH_SUCCESS;  // "that key would do"
    if (state == SSH_PUBLICKEY_STATE_VALID) {
      c->fingerprint_ = sha256_fingerprint(pubkey);
      return SSH_AUTH_SUCCESS;
    }
    return SSH_AUTH_DENIED;
  }
  static int message(ssh_session, ssh_message msg, void* self) {
    auto* c = static_cast<SshConnection*>(self);
    if (ssh_message_type(msg) == SSH_REQUEST_AUTH &&
        ssh_message_subtype(msg) == SSH_AUTH_METHOD_INTERACTIVE) {
      const char* user = ssh_message_auth_user(msg);
      c->user_ = clean_term(user);
      ssh_message_auth_reply_success(msg, 0);
      return 0;
    }
    return 1;  // libssh refuses it
  }
  static ssh_channel open_session(ssh_session session, void* self) {
    auto* c = static_cast<SshConnection*>(self);
    if (c->channel_) return nullptr;  // one visitor, one screen
    c->channel_ = ssh_channel_new(session);
    if (!c->channel_) return nullptr;
    std::memset(&c->channel_cb_, 0, sizeof c->channel_cb_);
    c->channel_cb_.userdata = c;
    c->channel_cb_.channel_data_function = &SshConnection::data;
    c->channel_cb_.channel_eof_function = &SshConnection::eof;
    c->channel_cb_.channel_close_function = &SshConnection::closed;
    c->channel_cb_.channel_pty_request_function = &SshConnection::pty_request;
    c->channel_cb_.channel_shell_request_function = &SshConnection::shell;
    c->channel_cb_.channel_exec_request_function = &SshConnection::exec;
    c->channel_cb_.channel_pty_window_change_function = &SshConnection::window_change;
    c->channel_cb_.channel_env_request_function = &SshConnection::env;
    c->channel_cb_.channel_subsystem_request_function = &SshConnection::subsystem;
    c->channel_cb_.channel_write_wontblock_function = &SshConnection::wontblock;
    ssh_callbacks_init(&c->channel_cb_);
    ssh_set_channel_callbacks(c->channel_, &c->channel_cb_);
    return c->channel_;
  }
  static int data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* self) {
    auto* c = static_cast<SshConnection*>(self);
    // The full length is returned even for bytes that are dropped, since libssh would otherwise
    // keep them and offer them again.
    if (is_stderr) return static_cast<int>(len);
    std::string_view bytes(static_cast<const char*>(data), len);
    if (c->events_) {
      c->events_->on_input(bytes);
    } else if (c->early_.size() < 4096) {
      // With 4000 bytes already held, 200 new ones add 96 and the other 104 are lost.
      c->early_.append(bytes.substr(0, 4096 - c->early_.size()));
    }
    return static_cast<int>(len);
  }
  static void eof(ssh_session, ssh_channel, void* self) {
    static_cast<SshConnection*>(self)->closing_ = true;
  }
  static void closed(ssh_session, ssh_channel, void* self) {
    static_cast<SshConnection*>(self)->closing_ = true;
  }
  static int pty_request(ssh_session, ssh_channel, const char* term, int cols, int rows, int, int,
                         void* self) {
    auto* c = static_cast<SshConnection*>(self);
    // Replaces a TERM that came earlier through env; env() in turn only fills an empty name, so
    // the pty request wins in either order.
    c->term_ = clean_term(term);
    c->cols_ = clamp_cols(cols);
    c->rows_ = clamp_rows(rows);
    return 0;
  }
  static int shell(ssh_session, ssh_channel, void* self) {
    static_cast<SshConnection*>(self)->make_ready();
    return 0;
  }
  static int exec(ssh_session, ssh_channel, const char*, void* self) {
    // Whatever the command, the visitor gets the pack.
    static_cast<SshConnection*>(self)->make_ready();
    return 0;
  }
  static int window_change(ssh_session, ssh_channel, int cols, int rows, int, int, void* self) {
    auto* c = static_cast<SshConnection*>(self);
    c->cols_ = clamp_cols(cols);
    c->rows_ = clamp_rows(rows);
    if (c->events_) c->events_->on_resize(c->cols_, c->rows_);
    return 0;
  }
  static int env(ssh_session, ssh_channel, const char* name, const char* value, void* self) {
    auto* c = static_cast<SshConnection*>(self);
    std::string n = name ? name : "";
    if (n == "TERM") {
      if (c->term_.empty()) c->term_ = clean_term(value);
      return 0;
    }
    if (n == "LANG" || n.starts_with("LC_")) return 0;  // taken, and left out: the pack sets its own
    return -1;
  }
  static int subsystem(ssh_session, ssh_channel, const char*, void*) { return -1; }
  static int wontblock(ssh_session, ssh_channel, uint32_t, void* self) {
    auto* c = static_cast<SshConnection*>(self);
    if (c->events_ && c->blocked_) {
      // libssh calls this from inside its own packet handling, so the work waits for the loop:
      // check() may write to the session or shut it down.
      c->loop_.defer([c, alive = c->alive_] {
        if (*alive) c->check();
      });
    }
    return 0;
  }

 private:
  SshFront* front_;
  EventLoop& loop_;
  Peer peer_;
  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
  // libssh keeps pointers to these two structs, not copies, so they are members and not locals of
  // the functions that fill them.
  ssh_server_callbacks_struct server_cb_{};
  ssh_channel_callbacks_struct channel_cb_{};
  TransportEvents* events_ = nullptr;
  bool kex_done_ = false, handed_ = false, blocked_ = false, closing_ = false;
  int none_tries_ = 0;
  std::string user_, term_, fingerprint_, early_;
  int cols_ = 80, rows_ = 25;
  // Shared with deferred calls, which may run after this object is gone; shut() turns it false and
  // they then do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  friend class SshFront;
};

SshFront::SshFront(EventLoop& loop, TransportSink& sink, const HostKey& key)
    : loop_(loop),
      sink_(sink),
      bind_(ssh_bind_new()),
      handshaking_(std::make_unique<Handshakes<SshConnection>>(loop, sink, "ssh")) {
  if (!bind_) throw std::runtime_error("cannot start SSH");
  int nolog = SSH_LOG_NOLOG;
  ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_LOG_VERBOSITY, &nolog);
  // The bind reads the key file itself: it keeps and frees what it reads.
  if (ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HOSTKEY, key.path().c_str()) != SSH_OK)
    throw std::runtime_error("cannot use the host key");
  hook_ = loop_.add_round_hook([this] { each_round(); });
}

SshFront::~SshFront() {
  // The order matters: without the hook no round can start, and the connections still in handshake
  // are destroyed while live_ exists to delist them. Those left belong to others and get a null
  // front_, so their destructors stay away from this object.
  loop_.remove_round_hook(hook_);
  handshaking_.reset();
  for (SshConnection* c : live_) c->front_ = nullptr;
  ssh_bind_free(bind_);
}

void SshFront::start(Peer peer, Clock::time_point deadline) {
  auto c = std::make_unique<SshConnection>(*this, peer);
  SshConnection* raw = c.get();
  if (!raw->begin(bind_)) {
    // begin() sets fd to -1 once libssh owns the descriptor, so it is closed here only if that
    // point was not reached.
    if (raw->peer().fd >= 0) ::close(raw->peer().fd);
    sink_.connection_failed(peer, "ssh", "SSH handshake failed");
    return;
  }
  handshaking_->add(std::move(c));
  // The timer is not cancelled when the handshake ends. It first looks the pointer up, and does
  // nothing if handshaking_ no longer holds it.
  loop_.after(deadline - loop_.now(), [this, raw] {
    if (handshaking_->contains(raw)) failed(raw, "handshake took too long");
  });
}

void SshFront::refuse(Peer peer, const std::string&) { ::close(peer.fd); }

void SshFront::each_round() {
  // Works on a copy, because check() can destroy connections and change live_; the lookup skips
  // those already gone.
  std::vector<SshConnection*> all(live_.begin(), live_.end());
  for (SshConnection* c : all)
    if (live_.count(c)) c->check();
}

void SshFront::ready(SshConnection* c) { handshaking_->ready(c); }

void SshFront::failed(SshConnection* c, const std::string& why) { handshaking_->failed(c, why); }

void SshFront::shutdown() { handshaking_->close_all(); }

}  // namespace serve
