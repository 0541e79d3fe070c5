/*
 * Keeps visitors' answers in one SQLite table and hands them back as Application values. Opening
 * the inbox creates or checks the schema, and later calls run on that one connection, with a
 * Statement wrapping each query that has parameters or rows. store() looks up the session and file
 * name first and then inserts, replaces or leaves the row alone, all in one transaction. Failures
 * to prepare or step a statement come out as InboxError.
 */
#include "serve/sqlite_inbox.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>

namespace serve {

namespace {

// One prepared statement, finalized on every way out.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
      throw InboxError(std::string("inbox: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy, so s may go away
  // before step().
  void bind(int i, const std::string& s) {
    sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void bind_blob(int i, const std::string& s) {
    sqlite3_bind_blob(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
  // True while there is a row.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw InboxError(std::string("inbox: ") + sqlite3_errmsg(db_));
  }
  // The length comes from SQLite, so bytes after a zero byte survive. SQLite gives a null pointer
  // for an empty blob as for NULL, and both come back as an empty string.
  std::string text(int col) const {
    const void* p = sqlite3_column_blob(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

Application read_row(const Statement& s) {
  return application_from_row([&](int i) { return s.integer(i); }, [&](int i) { return s.text(i); });
}

}  // namespace

SqliteInbox::SqliteInbox(const std::string& path) {
  // The file is made 0600 before SQLite opens it: the answers are the visitors' own.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw InboxError("inbox: cannot open " + path);
  ::close(fd);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // Even a failed open can leave a handle, which holds the message and still has to be closed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw InboxError("inbox: " + path + ": " + msg);
  }
  try {
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // Takes the write lock before looking at the version, so two processes opening a new file
    // cannot both create the tables. The journal mode is set earlier because SQLite cannot change
    // to WAL inside a transaction.
    exec("BEGIN IMMEDIATE");
    exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    int64_t version = 0;
    {
      Statement s(db_, "SELECT version FROM schema_version");
      if (s.step()) version = s.integer(0);
    }
    if (version == 0) {
      exec(
          "CREATE TABLE applications ("
          " id INTEGER PRIMARY KEY AUTOINCREMENT,"
          " received_utc TEXT NOT NULL, kind TEXT NOT NULL, file_name TEXT NOT NULL,"
          " bytes BLOB NOT NULL, protocol TEXT NOT NULL, remote_address TEXT NOT NULL,"
          " key_fingerprint TEXT NOT NULL, terminal TEXT NOT NULL, session_id TEXT NOT NULL,"
          " UNIQUE (session_id, file_name))");
      exec("INSERT INTO schema_version (version) VALUES (1)");
    } else if (version > kSchemaVersion) {
      throw InboxError("inbox: " + path + " was written by a newer version (schema " +
                       std::to_string(version) + ")");
    }
    exec("COMMIT");
  } catch (...) {
    // The destructor does not run when a constructor throws, so the handle is closed here.
    // Unwinding has already finalized the statement, and closing drops the open transaction.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

SqliteInbox::~SqliteInbox() { sqlite3_close(db_); }

void SqliteInbox::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "error";
    sqlite3_free(err);
    throw InboxError("inbox: " + msg);
  }
}

StoreResult SqliteInbox::store(const Application& a) {
  // With the write lock held from the start, no other writer can slip in between the lookup and
  // the write.
  exec("BEGIN IMMEDIATE");
  try {
    StoreResult result = StoreResult::kNew;
    {
      Statement find(db_, "SELECT bytes FROM applications WHERE session_id = ?1 AND file_name = ?2");
      find.bind(1, a.session_id);
      find.bind(2, a.file_name);
      // A first "A" is kNew, the same "A" again kSame, then "B" kReplaced. For kSame nothing is
      // written, so received_utc keeps the earlier time.
      if (find.step()) result = find.text(0) == a.bytes ? StoreResult::kSame : StoreResult::kReplaced;
    }
    if (result == StoreResult::kNew) {
      Statement ins(
          db_,
          "INSERT INTO applications (received_utc, kind, file_name, bytes, protocol, remote_address,"
          " key_fingerprint, terminal, session_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      ins.bind(1, a.received_utc);
      ins.bind(2, a.kind);
      ins.bind(3, a.file_name);
      ins.bind_blob(4, a.bytes);
      ins.bind(5, a.protocol);
      ins.bind(6, a.remote_address);
      ins.bind(7, a.key_fingerprint);
      ins.bind(8, a.terminal);
      ins.bind(9, a.session_id);
      ins.step();
    } else if (result == StoreResult::kReplaced) {
      Statement up(
          db_,
          "UPDATE applications SET bytes = ?1, received_utc = ?2 WHERE session_id = ?3 AND file_name = ?4");
      up.bind_blob(1, a.bytes);
      up.bind(2, a.received_utc);
      up.bind(3, a.session_id);
      up.bind(4, a.file_name);
      up.step();
    }
    exec("COMMIT");
    return result;
  } catch (...) {
    // Called directly because exec() would throw on failure and hide the error being passed on.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// A replaced answer keeps its id and so its place in the list.
std::vector<Application> SqliteInbox::list() {
  Statement s(db_, (std::string("SELECT ") + kApplicationColumns + " FROM applications ORDER BY id").c_str());
  std::vector<Application> out;
  while (s.step()) out.push_back(read_row(s));
  return out;
}

std::optional<Application> SqliteInbox::get(int64_t id) {
  Statement s(db_, (std::string("SELECT ") + kApplicationColumns + " FROM applications WHERE id = ?1").c_str());
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return read_row(s);
}

bool SqliteInbox::remove(int64_t id) {
  Statement s(db_, "DELETE FROM applications WHERE id = ?1");
  s.bind(1, id);
  s.step();
  // A DELETE that matches nothing still steps without error, so the row count is what tells
  // whether the id existed.
  return sqlite3_changes(db_) > 0;
}

}  // namespace serve
