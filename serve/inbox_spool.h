#pragma once
// Applications on their way to an inbox that may be away for a while (a database server
// restarting). Each is first written to a file of its own in the spool directory, then sent
// by a thread of its own, and its file is removed once the inbox has it. While the inbox
// cannot be reached they wait there, and go in, oldest first, when it is back; what a stopped
// server left in the spool goes first when it starts again. A record the inbox refuses for
// what it holds (InboxRejected) is set aside as NAME.rejected, so it never holds up the
// others. The event loop never waits on the database: adding is a local file write.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serve/inbox.h"

namespace serve {

class InboxSpool {
 public:
  using OpenInbox = std::function<std::unique_ptr<Inbox>()>;
  using Log = std::function<void(const std::string&)>;

  // `dir` is made when missing (mode 0700). `open` makes a connection to the inbox and throws
  // InboxError while it cannot; it is called again after each failure, waiting longer each
  // time up to `max_wait`.
  InboxSpool(std::string dir, OpenInbox open, Log log,
             std::chrono::milliseconds max_wait = std::chrono::milliseconds(2000));
  // Stops the sender; what it has not sent stays in the spool for the next start.
  ~InboxSpool();
  InboxSpool(const InboxSpool&) = delete;
  InboxSpool& operator=(const InboxSpool&) = delete;

  // Writes `a` into the spool (on disk when this returns) and wakes the sender; InboxError
  // when it cannot be written.
  void add(const Application& a);

  // Waits until everything in the spool is sent, at most `within`; true when it is.
  bool flush(std::chrono::milliseconds within);

  // Applications in the spool, not yet sent.
  size_t pending() const;

 private:
  void send_loop();
  // Sends what is in the spool; false when the inbox could not be reached.
  bool send_all();

  std::string dir_;
  OpenInbox open_;
  Log log_;
  std::chrono::milliseconds max_wait_;
  std::unique_ptr<Inbox> inbox_;
  bool away_ = false;  // an outage is being waited out (logged once)

  mutable std::mutex mutex_;
  std::condition_variable wake_, sent_;
  bool stopping_ = false;
  uint64_t added_ = 0, counter_ = 0;
  std::thread sender_;
};

// The inbox as the server sees it when its engine may be away: store() goes through the
// spool, so the event loop never waits on the database; the group's commands (list, get,
// remove) go to the engine itself.
class SpoolingInbox : public Inbox {
 public:
  SpoolingInbox(std::string spool_dir, InboxSpool::OpenInbox open, InboxSpool::Log log);
  // Gives the sender a moment for what the last sessions handed over (the server is
  // stopping within its few seconds); the rest stays in the spool for the next start.
  ~SpoolingInbox() override { spool_.flush(std::chrono::milliseconds(400)); }
  // kNew when the application is in the spool, kSame when this very file (same session,
  // name and bytes) was handed over before: a session collects its files again as it ends.
  StoreResult store(const Application& a) override;
  std::vector<Application> list() override { return open_()->list(); }
  std::optional<Application> get(int64_t id) override { return open_()->get(id); }
  bool remove(int64_t id) override { return open_()->remove(id); }

  InboxSpool& spool() { return spool_; }

 private:
  InboxSpool::OpenInbox open_;
  InboxSpool spool_;
  // What was handed over lately: the bytes, by session and file name.
  std::map<std::pair<std::string, std::string>, std::string> handed_;
  std::deque<std::pair<std::string, std::string>> handed_order_;
};

// The spool file format, apart for tests: an application as bytes, and back (false when the
// bytes are not a whole spool record).
std::string encode_spooled(const Application& a);
bool decode_spooled(const std::string& bytes, Application& a);

}  // namespace serve
