#pragma once
// The embedded inbox engine: one SQLite database file (WAL, so the group can read it while
// the server writes) in the server's state directory.
#include <string>

#include "serve/inbox.h"

struct sqlite3;

namespace serve {

class SqliteInbox : public Inbox {
 public:
  // Opens or creates the database at path (mode 0600); throws InboxError.
  explicit SqliteInbox(const std::string& path);
  ~SqliteInbox() override;
  SqliteInbox(const SqliteInbox&) = delete;
  SqliteInbox& operator=(const SqliteInbox&) = delete;

  StoreResult store(const Application& a) override;
  std::vector<Application> list() override;
  std::optional<Application> get(int64_t id) override;
  bool remove(int64_t id) override;

  static constexpr int kSchemaVersion = 1;

 private:
  void exec(const char* sql);
  sqlite3* db_ = nullptr;
};

}  // namespace serve
