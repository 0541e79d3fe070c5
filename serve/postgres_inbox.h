#pragma once
// The inbox on a PostgreSQL server, for several servers that share one inbox. Every query
// sends its values as parameters; the schema is migrated at open, under a lock, so instances
// starting together migrate it once. A dropped connection is made again on the next call.
#include <string>

#include "serve/inbox.h"

struct pg_conn;

namespace serve {

// True when `address`, the --inbox value, names a PostgreSQL database (postgresql:// or postgres://).
bool is_postgres_inbox(const std::string& address);

// `conninfo` fit for a log line: host, port, user and database, never a password.
std::string describe_postgres(const std::string& conninfo);

class PostgresInbox : public Inbox {
 public:
  // Connects to `conninfo` (a postgresql:// URI or libpq keywords) and migrates the schema;
  // throws InboxError (its text never holds the password) when the server cannot be reached
  // or the schema is newer than this program knows.
  explicit PostgresInbox(std::string conninfo);
  ~PostgresInbox() override;
  PostgresInbox(const PostgresInbox&) = delete;
  PostgresInbox& operator=(const PostgresInbox&) = delete;

  StoreResult store(const Application& a) override;
  std::vector<Application> list() override;
  std::optional<Application> get(int64_t id) override;
  bool remove(int64_t id) override;

  static constexpr int kSchemaVersion = 1;

  struct Param;  // a statement's value, defined with the statements

 private:
  class Result;
  // Runs one statement with its values as parameters (results in binary), connecting first
  // when there is no connection and once more when it was lost on the way.
  Result run(const char* sql, const std::vector<Param>& params);
  void connect();
  void migrate();

  std::string conninfo_;
  pg_conn* conn_ = nullptr;
};

}  // namespace serve
