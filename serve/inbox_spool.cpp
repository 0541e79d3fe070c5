/*
 * Keeps applications as files until an inbox has taken them. add() writes a record under a
 * temporary name, renames it to NAME.app and wakes the sender thread, whose send_loop() runs
 * send_all() over the sorted names and deletes each file after its store. The directory itself is
 * the queue, so pending() and flush() look there and not at a list in memory. The mutex guards the
 * counters and the stop flag and is not held while files are written or records are sent.
 * SpoolingInbox sits in front and drops repeats before they reach the disk.
 */
#include "serve/inbox_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace serve {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "qpack spool 1\n";
constexpr const char* kSuffix = ".app";

// The record's fields in their order on disk (the id is the inbox's business).
std::string Application::*const kFields[] = {
    &Application::received_utc,    &Application::kind,     &Application::file_name,
    &Application::bytes,           &Application::protocol, &Application::remote_address,
    &Application::key_fingerprint, &Application::terminal, &Application::session_id,
};

bool write_whole(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure too, so the loop cannot spin without getting on.
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

bool read_whole(const std::string& path, std::string& out) {
  // O_NOFOLLOW makes the open fail when the name is a symbolic link, so only a file in the spool
  // itself is read as a record.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out.clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, size_t(n));
  close(fd);
  return n == 0;
}

// A rename lasts through a power loss only once the directory is synced as well as the file.
void sync_dir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

std::vector<std::string> spooled_names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    // Temporary files and those renamed to .bad or .rejected do not end in .app, so they are
    // neither sent nor counted as pending.
    if (n.ends_with(kSuffix) && n[0] != '.') names.push_back(n);
  }
  std::sort(names.begin(), names.end());  // names begin with the time, in fixed width
  return names;
}

}  // namespace

// After the magic line each field is its length in decimal, a newline, its bytes and a newline:
// "artist" becomes "6\nartist\n", an empty field "0\n\n". The length comes first so that the bytes
// may hold newlines and NULs.
std::string encode_spooled(const Application& a) {
  std::string out(kMagic);
  for (auto field : kFields) {
    const std::string& v = a.*field;
    out += std::to_string(v.size());
    out += '\n';
    out += v;
    out += '\n';
  }
  return out;
}

// Fills a local record and moves it into `a` only at the end, so a refused record leaves `a` as it
// was.
bool decode_spooled(const std::string& bytes, Application& a) {
  if (!bytes.starts_with(kMagic)) return false;
  size_t at = kMagic.size();
  Application out;
  for (auto field : kFields) {
    const size_t nl = bytes.find('\n', at);
    // A length has one to ten digits, which keeps the sum below far from overflowing a 64-bit
    // size_t.
    if (nl == std::string::npos || nl == at || nl - at > 10) return false;
    size_t len = 0;
    for (size_t i = at; i < nl; ++i) {
      if (bytes[i] < '0' || bytes[i] > '9') return false;
      len = len * 10 + size_t(bytes[i] - '0');
    }
    at = nl + 1;
    // Compared by subtraction, as at + len could wrap for a huge length. For "3\nabc\n" starting
    // at 0, at is 2, the closing newline must be at 5, and the next field starts at 6.
    if (len > bytes.size() - at || bytes.size() - at - len < 1 || bytes[at + len] != '\n') return false;
    out.*field = bytes.substr(at, len);
    at += len + 1;
  }
  if (at != bytes.size()) return false;
  a = std::move(out);
  return true;
}

InboxSpool::InboxSpool(std::string dir, OpenInbox open, Log log, std::chrono::milliseconds max_wait)
    : dir_(std::move(dir)), open_(std::move(open)), log_(std::move(log)), max_wait_(max_wait) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec || chmod(dir_.c_str(), 0700) != 0)
    throw InboxError("inbox: cannot make the spool directory " + dir_);
  // Half-written records of a server that stopped while writing were never handed over.
  for (const auto& e : fs::directory_iterator(dir_, ec))
    if (e.path().filename().string().starts_with(".tmp-")) fs::remove(e.path(), ec);
  // Started last, when the fields are set and the old temporary files are gone. The first pass
  // sends what an earlier run left.
  sender_ = std::thread([this] { send_loop(); });
}

InboxSpool::~InboxSpool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // The sender looks at stopping_ between records, so this waits at most for the record in hand.
  sender_.join();
}

void InboxSpool::add(const Application& a) {
  uint64_t n;
  {
    std::lock_guard lock(mutex_);
    // The counter keeps names apart when two calls read the same clock value.
    n = counter_++;
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  char name[64];
  snprintf(name, sizeof name, "%016llx-%d-%llu", static_cast<unsigned long long>(ns), int(getpid()),
           static_cast<unsigned long long>(n));
  const std::string tmp = dir_ + "/.tmp-" + name, final = dir_ + "/" + name + kSuffix;
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // Synced before the rename, so a file named .app holds its whole record even after a crash.
  bool ok = fd >= 0 && write_whole(fd, encode_spooled(a)) && fsync(fd) == 0;
  if (fd >= 0) ok = close(fd) == 0 && ok;
  ok = ok && rename(tmp.c_str(), final.c_str()) == 0;
  if (!ok) {
    const std::string why = strerror(errno);
    unlink(tmp.c_str());
    throw InboxError("inbox: cannot write to the spool " + dir_ + ": " + why);
  }
  sync_dir(dir_);
  {
    std::lock_guard lock(mutex_);
    // Counted after the rename, so a sender that sees the new count also finds the file.
    ++added_;
  }
  wake_.notify_all();
}

// Takes no lock, and must not: flush() calls it while holding mutex_, which cannot be locked
// twice.
size_t InboxSpool::pending() const { return spooled_names(dir_).size(); }

bool InboxSpool::flush(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::unique_lock lock(mutex_);
  while (pending() > 0) {
    wake_.notify_all();
    // The sender needs mutex_ before it can notify, so no pass can end unnoticed between the check
    // of pending() and this wait.
    if (sent_.wait_until(lock, deadline) == std::cv_status::timeout) return pending() == 0;
  }
  return true;
}

void InboxSpool::send_loop() {
  std::unique_lock lock(mutex_);
  const auto first_wait = std::chrono::milliseconds(100);
  auto wait = first_wait;
  while (!stopping_) {
    // Read before the pass: a record added while send_all() runs makes added_ differ from seen,
    // and the wait below returns at once.
    const uint64_t seen = added_;
    lock.unlock();
    const bool reached = send_all();
    lock.lock();
    sent_.notify_all();
    if (reached) {
      wait = first_wait;
      wake_.wait(lock, [&] { return stopping_ || added_ != seen; });
    } else {
      // New records do not cut this wait short. With the default max_wait the pauses are 100, 200,
      // 400, 800, 1600 and then 2000 ms.
      wake_.wait_for(lock, wait, [&] { return stopping_; });
      wait = std::min(wait * 2, max_wait_);
    }
  }
}

// Runs on the sender thread alone, which is why inbox_ and away_ need no lock. The first
// InboxError ends the pass and drops the connection; that record and those after it keep their
// files and their order.
bool InboxSpool::send_all() {
  auto unreachable = [&](const std::string& why) {
    inbox_.reset();
    if (!away_) log_(why + "; applications wait in the spool " + dir_);
    away_ = true;
    return false;
  };
  for (const std::string& name : spooled_names(dir_)) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return true;
    }
    const std::string path = dir_ + "/" + name;
    std::string bytes;
    Application a;
    if (!read_whole(path, bytes)) continue;  // gone meanwhile
    if (!decode_spooled(bytes, a)) {
      // Kept for a person to look at, out of the way of the records that can go in.
      rename(path.c_str(), (path + ".bad").c_str());
      log_(std::string("inbox: ")
               .append(path)
               .append(" is not a spool record; kept as ")
               .append(name)
               .append(".bad"));
      continue;
    }
    try {
      // Connects when there is a record to send, so an empty spool opens nothing.
      if (!inbox_) inbox_ = open_();
      inbox_->store(a);
    } catch (const InboxRejected& e) {
      // Kept, for a person, out of the way of the records after it.
      rename(path.c_str(), (path + ".rejected").c_str());
      log_(std::string(e.what()) + "; kept as " + path + ".rejected");
      continue;
    } catch (const InboxError& e) {
      return unreachable(e.what());
    }
    // Removed only after store() has returned. A stop in between sends the record again at the
    // next start, rather than losing it.
    unlink(path.c_str());
  }
  if (away_) log_("inbox: reachable again; the spool is sent");
  away_ = false;
  return true;
}

// open_ is declared before spool_, so it is copied from `open` before `open` is moved away.
SpoolingInbox::SpoolingInbox(std::string spool_dir, InboxSpool::OpenInbox open, InboxSpool::Log log)
    : open_(open), spool_(std::move(spool_dir), std::move(open), std::move(log)) {}

StoreResult SpoolingInbox::store(const Application& a) {
  // More than the files of every session at once (200 visitors, 4 forms); a file forgotten
  // only costs a second spool record, which the inbox takes as the same row.
  constexpr size_t kRemembered = 1024;
  const auto key = std::make_pair(a.session_id, a.file_name);
  const auto it = handed_.find(key);
  if (it != handed_.end() && it->second == a.bytes) return StoreResult::kSame;
  // Before the file is remembered: if this throws, a later try with the same bytes is written and
  // not taken for kSame.
  spool_.add(a);
  if (it != handed_.end()) {
    it->second = a.bytes;
    return StoreResult::kReplaced;
  }
  handed_[key] = a.bytes;
  handed_order_.push_back(key);
  // The 1025th file pushes out the one first handed over; a replaced file keeps its old place in
  // the order.
  if (handed_order_.size() > kRemembered) {
    handed_.erase(handed_order_.front());
    handed_order_.pop_front();
  }
  return StoreResult::kNew;
}

}  // namespace serve
