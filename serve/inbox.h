#pragma once
// The group's inbox: the applications visitors sent, one record per answer file, its bytes
// exactly as the form program wrote them. One small interface, several engines (the
// embedded SQLite one in sqlite_inbox.h; others add themselves the same way).
//
// Contract every engine keeps:
// - store() is idempotent on (session_id, file_name): a file collected twice in a session is
//   one record. When it comes again with other bytes (the visitor filled the same form again,
//   and the program replaced the file, as it does), the record takes the newer bytes and time.
// - ids are positive, assigned by the engine, stable; list() is in order of id.
// - Errors (a broken database, a full disk) throw InboxError; nothing is dropped silently.
// - Schema: a table schema_version(version) with one row, and the applications table with a
//   unique key on (session_id, file_name); engines migrate from older versions on open.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace serve {

struct Application {
  int64_t id = 0;               // assigned by the engine
  std::string received_utc;     // "YYYY-MM-DDTHH:MM:SSZ"
  std::string kind;             // the form: "artist", "coder", "site", "request"
  std::string file_name;        // as the program wrote it: q-app1.txt ... q-app4.txt
  std::string bytes;            // the file, byte for byte (code page 437 text)
  std::string protocol;         // "ssh", "telnet", ...
  std::string remote_address;   // the visitor's address as the server saw it
  std::string key_fingerprint;  // an SSH key the visitor offered ("SHA256:..."), or empty
  std::string terminal;         // the terminal type the visitor announced
  std::string session_id;       // the server's id of the visit
};

// The applications table's columns as both engines select them, id first.
inline constexpr const char* kApplicationColumns =
    "id, received_utc, kind, file_name, bytes, protocol, remote_address, key_fingerprint, terminal, "
    "session_id";

// A selected row as a record: `integer(0)` is the id, `text(i)` column i of kApplicationColumns.
template <class Integer, class Text>
Application application_from_row(Integer integer, Text text) {
  Application a;
  a.id = integer(0);
  a.received_utc = text(1);
  a.kind = text(2);
  a.file_name = text(3);
  a.bytes = text(4);
  a.protocol = text(5);
  a.remote_address = text(6);
  a.key_fingerprint = text(7);
  a.terminal = text(8);
  a.session_id = text(9);
  return a;
}

class InboxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The engine was reached and refused this one record for what it holds (trying it again
// would fail again), where an InboxError says the engine cannot take anything now.
class InboxRejected : public InboxError {
 public:
  using InboxError::InboxError;
};

enum class StoreResult { kNew, kReplaced, kSame };

class Inbox {
 public:
  virtual ~Inbox() = default;
  // Stores the application (its id is ignored); see the contract above.
  virtual StoreResult store(const Application& a) = 0;
  // Every record, oldest id first.
  virtual std::vector<Application> list() = 0;
  virtual std::optional<Application> get(int64_t id) = 0;
  // False when there was no such record.
  virtual bool remove(int64_t id) = 0;
};

// The form kind of an answer file name (q-app1.txt -> "artist"), or empty for any other name.
std::string form_kind(const std::string& file_name);

// The current time as received_utc writes it.
std::string utc_now();

// Writes every record's bytes into dir (made if missing), named by time and kind
// ("2026-12-30T21-40-00Z-artist-7.txt", the id keeping names apart); returns the names.
std::vector<std::string> export_inbox(Inbox& inbox, const std::string& dir);

}  // namespace serve
