#pragma once
// The inbox an --inbox value names: a PostgreSQL database (postgresql://...), shared by
// several servers, or by default the SQLite file inbox.db in the state directory.
#include <functional>
#include <memory>
#include <string>

#include "serve/inbox.h"

namespace serve {

// For the server: a PostgreSQL inbox is reached through a spool in the state directory, so
// visitors never wait on the database and nothing is lost while it is away. The schema is
// migrated here when the database can be reached; when it cannot, `log` says so and the
// server starts all the same. Throws InboxError for a SQLite file that cannot be opened.
std::unique_ptr<Inbox> open_server_inbox(const std::string& address, const std::string& state,
                                         const std::function<void(const std::string&)>& log);

// For the group's commands (list, show, export, delete): the engine itself.
std::unique_ptr<Inbox> open_group_inbox(const std::string& address, const std::string& state);

}  // namespace serve
