#pragma once
// SSH visitors through libssh's server API, on the server's event loop. Visitors are
// anonymous: any user name; "none" (after the client has had the chance to offer a key)
// and keyboard-interactive are accepted; a public key the client proves it holds is recorded
// as its fingerprint, never required. A session channel's pty-req, window-change, shell and
// exec are taken; env only for TERM, LANG and LC_*; everything else (port forwarding, agent
// and X11 forwarding, subsystems, a second channel) is refused.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "serve/handshakes.h"
#include "serve/listener.h"

struct ssh_bind_struct;
struct ssh_key_struct;

namespace serve {

class SshConnection;

// The host key: made on first start (ed25519, mode 0600), read on later ones. The key itself
// is never written anywhere else or logged.
class HostKey {
 public:
  // Throws std::runtime_error when the key can neither be read nor made.
  explicit HostKey(const std::string& path);
  ~HostKey();
  HostKey(const HostKey&) = delete;
  HostKey& operator=(const HostKey&) = delete;
  ssh_key_struct* key() const { return key_; }
  // "SHA256:..." of the public key, as ssh-keygen -l prints it.
  std::string fingerprint() const { return fingerprint_; }
  bool made() const { return made_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  ssh_key_struct* key_ = nullptr;
  std::string fingerprint_;
  bool made_ = false;
};

class SshFront : public ProtocolFront {
 public:
  SshFront(EventLoop& loop, TransportSink& sink, const HostKey& key);
  ~SshFront() override;
  std::string protocol() const override { return "ssh"; }
  void start(Peer peer, Clock::time_point deadline) override;
  void refuse(Peer peer, const std::string& message) override;
  void shutdown() override;

  // Used by the connections.
  EventLoop& loop() { return loop_; }
  void ready(SshConnection* c);
  void failed(SshConnection* c, const std::string& why);
  void enlist(SshConnection* c) { live_.insert(c); }
  void delist(SshConnection* c) { live_.erase(c); }

 private:
  void each_round();
  EventLoop& loop_;
  TransportSink& sink_;
  ssh_bind_struct* bind_;
  int hook_;
  std::unique_ptr<Handshakes<SshConnection>> handshaking_;
  std::set<SshConnection*> live_;  // every connection, handed over or not
};

}  // namespace serve
