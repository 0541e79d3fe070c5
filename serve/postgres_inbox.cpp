/*
 * Keeps applications in a PostgreSQL table through libpq. The public calls go through run(), which
 * sends values as parameters, reads results in binary and reconnects once when the connection has
 * dropped. Each new connection passes through migrate() before it is used, so the schema version
 * is checked again after a reconnect. Failures leave as InboxRejected when the values themselves
 * are at fault and as InboxError otherwise. The calls share one connection without a lock, so an
 * object must not be used by two threads at once.
 */
#include "serve/postgres_inbox.h"

#include <libpq-fe.h>

#include <cstring>
#include <utility>

namespace serve {

namespace {

// Held for the migration's transaction, so that instances starting together take turns.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(2026122801)";

// The schema by version: step i takes a database from version i to i + 1. The terminal type
// is the visitor's own bytes, so it is stored as bytes, like the answer file; the other text
// columns are written by the server.
const char* const kMigrations[] = {
    "CREATE TABLE applications ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " received_utc text NOT NULL,"
    " kind text NOT NULL,"
    " file_name text NOT NULL,"
    " bytes bytea NOT NULL,"
    " protocol text NOT NULL,"
    " remote_address text NOT NULL,"
    " key_fingerprint text NOT NULL,"
    " terminal bytea NOT NULL,"
    " session_id text NOT NULL,"
    " UNIQUE (session_id, file_name))",
};
// Ties the list to the version number: a step added without raising kSchemaVersion, or the
// reverse, does not compile.
static_assert(std::size(kMigrations) == PostgresInbox::kSchemaVersion);

// Binary bigint values arrive with the high byte first. The unsigned cast stops bytes from 0x80 up
// from being sign-extended: six zero bytes, then 0x01 and 0x02, give 258.
int64_t be64(const char* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return static_cast<int64_t>(v);
}

// Replaces libpq's default, which prints to stderr. Otherwise CREATE TABLE IF NOT EXISTS would
// leave a notice there on each connect to a database that is already set up.
void ignore_notice(void*, const char*) {}

}  // namespace

bool is_postgres_inbox(const std::string& address) {
  return address.starts_with("postgresql://") || address.starts_with("postgres://");
}

// Builds the text from the parsed fields it picks and never from the input itself, so a password
// has no way into it.
std::string describe_postgres(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  PQfreemem(error);  // its text may quote the string, password and all
  if (!options) return "postgresql (an unreadable connection string)";
  std::string host, port, user, dbname;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    if (!o->val) continue;
    const std::string k = o->keyword;
    // A host name wins over hostaddr in either order: it overwrites an address seen earlier, and
    // an address seen later is skipped.
    if (k == "host" || (k == "hostaddr" && host.empty()))
      host = o->val;
    else if (k == "port")
      port = o->val;
    else if (k == "user")
      user = o->val;
    else if (k == "dbname")
      dbname = o->val;
  }
  PQconninfoFree(options);
  std::string out = "postgresql://";
  if (!user.empty()) out += user + "@";
  out += host;
  if (!port.empty()) out += ":" + port;
  return out + "/" + dbname;
}

// One parameter: raw bytes for text and bytea columns, digits for numbers.
struct PostgresInbox::Param {
  std::string value;
  // Binary is the default because a text or bytea value in binary form is just its bytes. Only
  // number() below turns it off, to send digits.
  bool binary = true;
};

namespace {

PostgresInbox::Param number(int64_t v) { return {std::to_string(v), false}; }

// The arrays point into `params`, which must stay alive and unchanged during the call. With no
// types given, the server infers them from the statement. result_format is 0 for text and 1 for
// binary, and the caller has to clear the result.
PGresult* exec_params(pg_conn* conn, const char* sql, const std::vector<PostgresInbox::Param>& params,
                      int result_format) {
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const auto& p : params) {
    values.push_back(p.value.data());
    lengths.push_back(int(p.value.size()));
    formats.push_back(p.binary);
  }
  return PQexecParams(conn, sql, int(params.size()), nullptr, values.data(), lengths.data(), formats.data(),
                      result_format);
}

// A null result, which libpq returns when it could not even send, reports a fatal error status and
// so counts as failed.
bool succeeded(const PGresult* r) {
  const ExecStatusType s = PQresultStatus(r);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// libpq's message on one line, for the log.
std::string error_text(const char* message) {
  // Each run of blanks and line breaks becomes one space, with none at either end: "FATAL:  no\n"
  // becomes "FATAL: no".
  std::string why;
  for (const char* p = message ? message : ""; *p; ++p) {
    const bool space = *p == '\n' || *p == '\t' || *p == ' ';
    if (!space)
      why += *p;
    else if (!why.empty() && why.back() != ' ')
      why += ' ';
  }
  while (!why.empty() && why.back() == ' ') why.pop_back();
  return why;
}

}  // namespace

// Owns one PGresult and can only be moved; the source is left with null, which PQclear accepts.
// int8() and boolean() read the binary format, so they suit results from run() and not those of
// migrate(), which asks for text.
class PostgresInbox::Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  bool ok() const { return succeeded(r_); }
  const char* error() const { return r_ ? PQresultErrorMessage(r_) : nullptr; }
  std::string sqlstate() const {
    const char* s = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return s ? s : "";
  }
  int rows() const { return PQntuples(r_); }
  // Goes by the stored length, so zero bytes inside an answer file survive.
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), size_t(PQgetlength(r_, row, col)));
  }
  int64_t int8(int row, int col) const { return be64(PQgetvalue(r_, row, col)); }
  bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] != 0; }

 private:
  PGresult* r_;
};

PostgresInbox::PostgresInbox(std::string conninfo) : conninfo_(std::move(conninfo)) {
  char* error = nullptr;
  // Parsed only to find a malformed string early. libpq's own message is dropped and a fixed one
  // thrown, since that message may quote the password.
  PQconninfoOption* options = PQconninfoParse(conninfo_.c_str(), &error);
  PQfreemem(error);
  if (!options) throw InboxError("inbox: the PostgreSQL connection string cannot be read");
  PQconninfoFree(options);
  connect();
}

PostgresInbox::~PostgresInbox() { PQfinish(conn_); }

void PostgresInbox::connect() {
  PQfinish(conn_);
  // Defaults first: whatever the connection string says wins over them.
  const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "dbname", nullptr};
  const char* values[] = {"3", "qpack-serve", "10", conninfo_.c_str(), nullptr};
  // The last argument makes libpq expand dbname as a connection string; without it the whole URI
  // would be taken for a database name.
  conn_ = PQconnectdbParams(keys, values, 1);
  if (PQstatus(conn_) != CONNECTION_OK) {
    // Copied before PQfinish, which frees the message along with the connection.
    const std::string why = error_text(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    throw InboxError("inbox: cannot reach " + describe_postgres(conninfo_) + ": " + why);
  }
  PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
  migrate();
}

// Does everything in one transaction. PostgreSQL rolls back table creation too, so a failed step
// leaves the database at the version it had.
void PostgresInbox::migrate() {
  auto step = [&](const char* sql, const std::vector<Param>& params = {}) {
    Result r(exec_params(conn_, sql, params, 0));
    if (!r.ok()) {
      const std::string why = error_text(r.error());
      PQclear(PQexec(conn_, "ROLLBACK"));
      throw InboxError("inbox: migrating the schema failed: " + why);
    }
    return r;
  };
  step("BEGIN");
  // The lock lasts until the transaction ends, so it has to follow BEGIN. It comes before the
  // first CREATE TABLE because two sessions creating the same table at once can collide even with
  // IF NOT EXISTS.
  step(kMigrationLock);
  step("CREATE TABLE IF NOT EXISTS schema_version (version integer NOT NULL)");
  int version = 0;
  // No row means a new database. The row is inserted here so that the UPDATE at the end has
  // something to change.
  if (Result v = step("SELECT version FROM schema_version"); v.rows() == 0)
    step("INSERT INTO schema_version (version) VALUES (0)");
  else
    version = std::stoi(v.text(0, 0));
  if (version > kSchemaVersion) {
    PQclear(PQexec(conn_, "ROLLBACK"));
    throw InboxError("inbox: the database's schema (version " + std::to_string(version) +
                     ") is newer than this program's (" + std::to_string(kSchemaVersion) + ")");
  }
  // Version 0 runs step 0; a database already at kSchemaVersion runs none.
  for (int i = version; i < kSchemaVersion; ++i) step(kMigrations[i]);
  step("UPDATE schema_version SET version = $1", {number(kSchemaVersion)});
  step("COMMIT");
}

// Returns a successful result or throws. A statement may have taken effect just before the
// connection broke, so one passed here must bear being sent again; store() does, through its
// conflict clause.
PostgresInbox::Result PostgresInbox::run(const char* sql, const std::vector<Param>& params) {
  for (int attempt = 0;; ++attempt) {
    if (!conn_) connect();
    Result r(exec_params(conn_, sql, params, 1));
    if (r.ok()) return r;
    std::string why = error_text(r.error());
    // A lost connection can leave the result without a message, and then the connection's own is
    // used.
    if (why.empty()) why = error_text(PQerrorMessage(conn_));
    // Classes 22 and 23: the values themselves (a bad byte sequence, a broken constraint).
    const std::string state = r.sqlstate();
    if (state.starts_with("22") || state.starts_with("23")) throw InboxRejected("inbox: " + why);
    // Only a broken connection on the first attempt earns a second one. If the server is still
    // away, connect() throws from the top of the next round and conn_ stays null for a later call.
    if (PQstatus(conn_) != CONNECTION_BAD || attempt > 0) throw InboxError("inbox: " + why);
    // The server went away since the last call (a restart, a failover): once more, anew.
    PQfinish(conn_);
    conn_ = nullptr;
  }
}

namespace {

// A template because Result is a private class that a free function cannot name. The indexes count
// the columns of the SELECT from 0.
Application application_at(const auto& r, int row) {
  return application_from_row([&](int i) { return r.int8(row, i); }, [&](int i) { return r.text(row, i); });
}

}  // namespace

// xmax is 0 in a row just inserted and not in one the conflict clause updated, which tells new
// from replaced. When the WHERE clause holds the update back, no row returns at all. Times are
// compared as text, so they must all share one fixed-width form.
StoreResult PostgresInbox::store(const Application& a) {
  // A copy that is older than the row, or the same, changes nothing: a file collected twice,
  // or sent again from the spool, is one row.
  const Result r =
      run("INSERT INTO applications (received_utc, kind, file_name, bytes, protocol,"
          " remote_address, key_fingerprint, terminal, session_id)"
          " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)"
          " ON CONFLICT (session_id, file_name) DO UPDATE"
          " SET bytes = EXCLUDED.bytes, received_utc = EXCLUDED.received_utc"
          " WHERE applications.bytes IS DISTINCT FROM EXCLUDED.bytes"
          " AND applications.received_utc <= EXCLUDED.received_utc"
          " RETURNING (xmax = 0)",
          {{a.received_utc},
           {a.kind},
           {a.file_name},
           {a.bytes},
           {a.protocol},
           {a.remote_address},
           {a.key_fingerprint},
           {a.terminal},
           {a.session_id}});
  if (r.rows() == 0) return StoreResult::kSame;
  return r.boolean(0, 0) ? StoreResult::kNew : StoreResult::kReplaced;
}

std::vector<Application> PostgresInbox::list() {
  const Result r = run((std::string("SELECT ") + kApplicationColumns + " FROM applications ORDER BY id").c_str(), {});
  std::vector<Application> out;
  for (int i = 0; i < r.rows(); ++i) out.push_back(application_at(r, i));
  return out;
}

std::optional<Application> PostgresInbox::get(int64_t id) {
  const Result r =
      run((std::string("SELECT ") + kApplicationColumns + " FROM applications WHERE id = $1").c_str(), {number(id)});
  if (r.rows() == 0) return std::nullopt;
  return application_at(r, 0);
}

bool PostgresInbox::remove(int64_t id) {
  // RETURNING yields a row for each one deleted, so an id that does not exist gives zero rows and
  // false.
  return run("DELETE FROM applications WHERE id = $1 RETURNING id", {number(id)}).rows() > 0;
}

}  // namespace serve
