/*
 * Picks the engine behind an inbox address. An address that is not PostgreSQL goes to
 * open_group_inbox, which accepts only an empty one and opens the SQLite file. For PostgreSQL the
 * server gets a SpoolingInbox, whose opener hands out the connection made at start once and makes
 * new ones after that.
 */
#include "serve/inbox_open.h"

#include <mutex>

#include "serve/inbox_spool.h"
#include "serve/postgres_inbox.h"
#include "serve/sqlite_inbox.h"

namespace serve {

std::unique_ptr<Inbox> open_server_inbox(const std::string& address, const std::string& state,
                                         const std::function<void(const std::string&)>& log) {
  if (!is_postgres_inbox(address)) return open_group_inbox(address, state);
  log("inbox " + describe_postgres(address));
  std::unique_ptr<Inbox> first;
  try {
    first = std::make_unique<PostgresInbox>(address);
  } catch (const InboxError& e) {
    log(std::string(e.what()) + "; applications wait in the spool until it can be reached");
  }
  // The first connection, when there is one, is the sender's; later ones are made anew.
  struct First {
    std::mutex m;
    std::unique_ptr<Inbox> inbox;
  };
  // Shared because std::function must be able to copy its callable, and a lambda that held the
  // unique_ptr itself could not be copied.
  auto kept = std::make_shared<First>();
  kept->inbox = std::move(first);
  return std::make_unique<SpoolingInbox>(
      state + "/spool",
      [address, kept]() -> std::unique_ptr<Inbox> {
        // The sender thread and a caller of list, get or remove may run this at the same time; the
        // lock lets one of them take the first connection.
        std::lock_guard lock(kept->m);
        if (kept->inbox) return std::move(kept->inbox);
        return std::make_unique<PostgresInbox>(address);
      },
      log);
}

std::unique_ptr<Inbox> open_group_inbox(const std::string& address, const std::string& state) {
  if (is_postgres_inbox(address)) return std::make_unique<PostgresInbox>(address);
  if (!address.empty()) throw InboxError("inbox: --inbox takes a postgresql:// address");
  return std::make_unique<SqliteInbox>(state + "/inbox.db");
}

}  // namespace serve
