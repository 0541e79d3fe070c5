/*
 * Takes in connections, decides which to admit, and keeps one Session for each visitor until that
 * session reports its end. A peer counted by admit goes on either to transport_ready, which makes
 * the Session, or to connection_failed, which gives the count back. Callbacks from one EventLoop
 * drive it: the inotify descriptor brings answer files to their session, the signal descriptor
 * brings child exits and the order to stop. Shutdown refuses newcomers first, then ends the
 * sessions; finished turns true once the session map is empty.
 */
#include "serve/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "serve/proxy_hook.h"
#include "serve/session.h"
#include "serve/ssh_front.h"
#include "serve/telnet_front.h"
#include "serve/web/web_front.h"

namespace serve {

namespace fs = std::filesystem;

// key stands before ssh because SshFront is built on a reference to it and members are destroyed
// in reverse order. The listener pointers own nothing; listeners_ does.
struct Server::Fronts {
  std::unique_ptr<HostKey> key;
  std::unique_ptr<SshFront> ssh;
  std::unique_ptr<TelnetFront> telnet;
  std::unique_ptr<web::WebFront> web;
  TcpListener* ssh_listener = nullptr;
  TcpListener* telnet_listener = nullptr;
  TcpListener* http_listener = nullptr;
  int signal_fd = -1;
};

namespace {

// The id is 14 digits of UTC time, a dash and 12 hex digits from 6 random bytes: 27 characters,
// which with the closing zero fit buf. It also names the visitor's directory.
std::string new_session_id() {
  unsigned char r[6];
  if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
    throw std::runtime_error("no randomness");
  char buf[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  size_t n = std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S-", &tm);
  for (unsigned char b : r) n += static_cast<size_t>(std::snprintf(buf + n, sizeof buf - n, "%02x", b));
  return buf;
}

}  // namespace

Server::Server(EventLoop& loop, const ServerConfig& config, Inbox& inbox)
    : loop_(loop), config_(config), inbox_(inbox), fronts_(std::make_unique<Fronts>()) {
  // The visitors' user must pass through to its own directory; nothing here can be listed.
  ::mkdir(config_.state.c_str(), 0711);
  ::chmod(config_.state.c_str(), 0711);
  visitors_dir_ = config_.state + "/visitors";
  // Copies left by a server that did not end cleanly hold nothing anyone can still finish.
  std::error_code ec;
  fs::remove_all(visitors_dir_, ec);
  if (::mkdir(visitors_dir_.c_str(), 0711) != 0) throw std::runtime_error("cannot make " + visitors_dir_);
  if (!fs::exists(fs::path(config_.programs.empty() ? config_.pack : config_.programs) / config_.program))
    throw std::runtime_error("no program " + config_.program + " in " + config_.pack);

  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) throw std::runtime_error("no inotify");
  loop_.watch(inotify_fd_, POLLIN, [this](int) { on_inotify(); });

  // A signalfd delivers only signals that are blocked; left unblocked, SIGTERM would end the
  // process by its default action and never reach on_signal.
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGCHLD}) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  fronts_->signal_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  loop_.watch(fronts_->signal_fd, POLLIN, [this](int) { on_signal(); });

  Admission admit = [this](const Peer& p, std::string& m) { return this->admit(p, m); };
  auto hooked = [this](TcpListener& l) {
    if (config_.proxy_protocol)
      l.set_hook(proxy_protocol_hook(loop_, config_.trusted_proxies, config_.handshake,
                                     [this](const std::string& line) { log(line); }));
  };
  if (config_.ssh_port >= 0) {
    fronts_->key = std::make_unique<HostKey>(config_.state + "/ssh_host_ed25519_key");
    fronts_->ssh = std::make_unique<SshFront>(loop_, *this, *fronts_->key);
  }
  if (config_.telnet_port >= 0) fronts_->telnet = std::make_unique<TelnetFront>(loop_, *this);
  if (config_.http_port >= 0)
    fronts_->web = std::make_unique<web::WebFront>(loop_, *this, web::page_title(config_.program));
  // Each address gets a listener for each front that exists. Only the first of each protocol is
  // remembered for ssh_port, telnet_port and http_port; with port 0 the others may have other
  // numbers.
  for (const std::string& addr : config_.listen) {
    if (fronts_->ssh) {
      listeners_.push_back(std::make_unique<TcpListener>(loop_, addr, config_.ssh_port, *fronts_->ssh, admit,
                                                         config_.handshake));
      hooked(*listeners_.back());
      if (!fronts_->ssh_listener) fronts_->ssh_listener = listeners_.back().get();
      log("listening for SSH on " + host_port(addr, listeners_.back()->port()));
    }
    if (fronts_->telnet) {
      listeners_.push_back(std::make_unique<TcpListener>(loop_, addr, config_.telnet_port, *fronts_->telnet,
                                                         admit, config_.handshake));
      hooked(*listeners_.back());
      if (!fronts_->telnet_listener) fronts_->telnet_listener = listeners_.back().get();
      log("listening for telnet on " + host_port(addr, listeners_.back()->port()));
    }
    if (fronts_->web) {
      listeners_.push_back(std::make_unique<TcpListener>(loop_, addr, config_.http_port, *fronts_->web, admit,
                                                         config_.handshake));
      hooked(*listeners_.back());
      if (!fronts_->http_listener) fronts_->http_listener = listeners_.back().get();
      log("listening for browsers on http://" + host_port(addr, listeners_.back()->port()) + "/");
    }
  }
  prune();
}

void Server::prune() {
  // Forget addresses not seen for a minute, so the table stays as small as the traffic.
  Clock::time_point now = loop_.now();
  for (auto it = recent_.begin(); it != recent_.end();)
    it = it->second.empty() || now - it->second.back() > std::chrono::minutes(1) ? recent_.erase(it)
                                                                                 : std::next(it);
  prune_timer_ = loop_.after(std::chrono::minutes(1), [this] { prune(); });
}

// Sessions go first, because their destructors cancel timers and unwatch descriptors through the
// loop. Listeners were given references to the fronts, so they go before fronts_ as well.
Server::~Server() {
  loop_.cancel(prune_timer_);
  sessions_.clear();
  listeners_.clear();
  if (inotify_fd_ >= 0) {
    loop_.unwatch(inotify_fd_);
    ::close(inotify_fd_);
  }
  if (fronts_->signal_fd >= 0) {
    loop_.unwatch(fronts_->signal_fd);
    ::close(fronts_->signal_fd);
  }
}

int Server::ssh_port() const { return fronts_->ssh_listener ? fronts_->ssh_listener->port() : -1; }
int Server::telnet_port() const { return fronts_->telnet_listener ? fronts_->telnet_listener->port() : -1; }
int Server::http_port() const { return fronts_->http_listener ? fronts_->http_listener->port() : -1; }
std::string Server::host_key_fingerprint() const { return fronts_->key ? fronts_->key->fingerprint() : ""; }

void Server::log(const std::string& line) {
  std::string l = "qpack-serve: " + line + "\n";
  (void)!::write(2, l.data(), l.size());
}

// Checks the total, then the address's open connections, then its rate, and fills message for the
// first limit met. A true result takes one place in connections_ and per_address_, which one later
// call of release_address must give back.
bool Server::admit(const Peer& peer, std::string& message) {
  if (shutting_down_) {
    message = "The server is shutting down.";
    return false;
  }
  Clock::time_point now = loop_.now();
  auto& times = recent_[peer.address];
  while (!times.empty() && now - times.front() > std::chrono::minutes(1)) times.pop_front();
  if (recent_.size() > 100000) {
    // A flood from very many addresses: start the table again rather than grow it.
    for (auto it = recent_.begin(); it != recent_.end();)
      it = it->second.empty() || now - it->second.back() > std::chrono::minutes(1) ? recent_.erase(it)
                                                                                   : std::next(it);
  }
  bool ok = true;
  if (connections_ >= config_.max_visitors) {
    message = "The pack has as many visitors as it can take right now; please come back later.";
    ok = false;
  } else if (per_address_[peer.address] >= config_.max_per_address) {
    message = "Too many visits from your address at once.";
    ok = false;
  } else if (static_cast<int>(times.size()) >= config_.connections_per_minute) {
    message = "Too many connections from your address; please wait a minute.";
    ok = false;
  }
  // Refused attempts count towards the rate too, but recording stops at the limit, so the deque
  // stays short. With a limit of 20, the 21st attempt within a minute is refused and not recorded;
  // a place frees once the oldest is over a minute old.
  if (static_cast<int>(times.size()) < config_.connections_per_minute) times.push_back(now);
  if (!ok) {
    // Looking an address up with [] makes a zero entry; without this a refused stranger would stay
    // in the map.
    if (per_address_[peer.address] == 0) per_address_.erase(peer.address);
    return false;
  }
  ++connections_;
  ++per_address_[peer.address];
  return true;
}

void Server::release_address(const std::string& address) {
  --connections_;
  auto it = per_address_.find(address);
  if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
}

void Server::connection_failed(const Peer& peer, const std::string& protocol, const std::string& why) {
  release_address(peer.address);
  log("connection " + protocol + " " + peer.address + " ended before a session: " + why);
}

void Server::transport_ready(std::unique_ptr<Transport> t) {
  if (shutting_down_) {
    std::string address = t->remote_address();
    t->close("server shutting down");
    release_address(address);
    return;
  }
  auto s = std::make_unique<Session>(*this, std::move(t), new_session_id());
  Session* raw = s.get();
  // The session must be in the map before start: a launch that fails ends it within that call, and
  // if session_ended did not find it, its place in the limits would never be given back.
  sessions_[raw] = std::move(s);
  raw->start();
}

void Server::session_ended(Session* s) {
  auto it = sessions_.find(s);
  if (it == sessions_.end()) return;
  for (auto c = children_.begin(); c != children_.end();)
    c = c->second == s ? children_.erase(c) : std::next(c);
  std::string address = s->transport().remote_address();
  auto box = std::make_shared<std::unique_ptr<Session>>(std::move(it->second));
  sessions_.erase(it);
  release_address(address);
  // Freed after the round: the session may be deep in its own call stack now.
  loop_.defer([box] { box->reset(); });
}

// Reports files closed after writing or renamed into dir. A failed watch is passed over: the
// answers are then picked up by collect_all when the session finishes.
void Server::watch_dir(Session* s, const std::string& dir) {
  int wd = ::inotify_add_watch(inotify_fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
  if (wd >= 0) watches_[wd] = s;
}

void Server::unwatch_dir(Session* s) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->second == s) {
      ::inotify_rm_watch(inotify_fd_, it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

// Reads until the non-blocking descriptor is empty. Events vary in length: a header, then len
// bytes of name padded with zeros, so the step adds len and the name is taken as a C string.
void Server::on_inotify() {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = ::read(inotify_fd_, buf, sizeof buf);
    if (n <= 0) return;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      if (ev->len == 0 || !(ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO))) continue;
      // Events queued before unwatch_dir ran can still arrive; their descriptor is no longer in
      // the map, so they are dropped rather than sent to an ended session.
      auto it = watches_.find(ev->wd);
      if (it == watches_.end()) continue;
      std::string name = ev->name;
      if (!form_kind(name).empty()) it->second->collect(name);
    }
  }
}

void Server::on_signal() {
  signalfd_siginfo si;
  bool reap = false;
  while (::read(fronts_->signal_fd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
    if (si.ssi_signo == SIGCHLD)
      reap = true;
    else if (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT)
      begin_shutdown();
  }
  if (!reap) return;
  int status = 0;
  // Pending SIGCHLDs merge into one, so a single notice can stand for several exits; waitpid is
  // repeated until it finds no more.
  pid_t pid;
  while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) child_exited(pid, status);
}

// The entry is erased before the session is told, because that call can run all the way to
// session_ended, which walks children_ itself. A pid that is not in the map is ignored.
void Server::child_exited(pid_t pid, int status) {
  auto it = children_.find(pid);
  if (it == children_.end()) return;
  Session* s = it->second;
  children_.erase(it);
  s->child_exited(status);
}

void Server::begin_shutdown() {
  if (shutting_down_) return;
  shutting_down_ = true;
  log("shutting down: " + std::to_string(sessions_.size()) + " visitor(s)");
  for (auto& l : listeners_) l->close();
  if (fronts_->ssh) fronts_->ssh->shutdown();
  if (fronts_->telnet) fronts_->telnet->shutdown();
  if (fronts_->web) fronts_->web->shutdown();
  // A session without a running program ends inside shutdown() and leaves sessions_, which would
  // upset a loop over the map itself; hence the copied pointers and the check that each is still
  // there.
  std::vector<Session*> all;
  for (auto& [raw, s] : sessions_) all.push_back(raw);
  for (Session* s : all)
    if (sessions_.count(s)) s->shutdown();
}

bool Server::finished() const { return shutting_down_ && sessions_.empty(); }

}  // namespace serve
