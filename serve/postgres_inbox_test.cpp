/*
 * Runs PostgresInbox against a PostgreSQL server that the whole suite shares. Each test of the
 * fixture starts with both tables dropped, so the first inbox it opens has to build the schema.
 * The sql() helper looks at the database over a connection of its own and so sees only what the
 * inbox has committed. The password test needs no server, as its connections are meant to fail.
 */
#include "serve/postgres_inbox.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <thread>

#include "testkit/postgres_server.h"

namespace serve {
namespace {

// One server for the suite: starting a cluster takes a second or two.
testkit::PostgresServer* server;

struct Postgres : ::testing::Test {
  static void SetUpTestSuite() { server = new testkit::PostgresServer; }
  static void TearDownTestSuite() { delete server; }
  // Both tables go together: with only `applications` dropped, the version row would still say 1
  // and the next open would not create it again.
  void SetUp() override { sql("DROP TABLE IF EXISTS applications, schema_version"); }

  // Runs a fixed statement of the test itself; the first field of the first row.
  static std::string sql(const char* statement) {
    // A new connection per statement leaves no session state behind for the next one.
    PGconn* c = PQconnectdb(server->uri().c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c, statement);
    std::string out = PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << statement << ": " << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return out;
  }

  // The parameters are the parts the tests vary: session and file name make up the unique key,
  // while bytes and time decide whether a stored row is replaced.
  static Application app(const std::string& session, const std::string& file, const std::string& bytes,
                         const std::string& when) {
    Application a;
    a.received_utc = when;
    a.kind = "artist";
    a.file_name = file;
    a.bytes = bytes;
    a.protocol = "telnet";
    a.remote_address = "192.0.2.7";
    a.terminal = "ansi\xff";  // the visitor's bytes, not necessarily UTF-8
    a.session_id = session;
    return a;
  }
};

TEST_F(Postgres, SchemaIsMadeAtOpenAndMigratedFromAnOlderVersion) {
  {
    PostgresInbox inbox(server->uri());
    EXPECT_EQ(sql("SELECT version FROM schema_version"), "1");
    EXPECT_EQ(sql("SELECT count(*) FROM schema_version"), "1");
  }
  // A database left at version 0 (the version table only) gets the applications table.
  sql("DROP TABLE applications");
  // With the table gone and the version set back, opening has to run step 0 again.
  sql("UPDATE schema_version SET version = 0");
  PostgresInbox inbox(server->uri());
  EXPECT_EQ(sql("SELECT version FROM schema_version"), "1");
  // Besides being empty, this shows that the table exists, since list() would throw without it.
  EXPECT_EQ(inbox.list().size(), 0u);
}

TEST_F(Postgres, InstancesStartingTogetherMigrateOnce) {
  std::vector<std::thread> starts;
  // Atomic because six threads may add to it; it is checked only after all of them have joined.
  std::atomic<int> failures{0};
  for (int i = 0; i < 6; ++i)
    starts.emplace_back([&] {
      try {
        PostgresInbox inbox(server->uri());
      } catch (const InboxError&) {
        ++failures;
      }
    });
  for (auto& t : starts) t.join();
  EXPECT_EQ(failures, 0);
  // A second row would mean that two instances had both found the table empty and inserted their
  // own.
  EXPECT_EQ(sql("SELECT count(*) FROM schema_version"), "1");
}

TEST_F(Postgres, ANewerSchemaIsRefused) {
  { PostgresInbox inbox(server->uri()); }
  sql("UPDATE schema_version SET version = 99");
  try {
    PostgresInbox inbox(server->uri());
    // Reached only if the constructor did not throw.
    FAIL() << "opened a schema newer than the program";
  } catch (const InboxError& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
}

TEST_F(Postgres, StoreKeepsOneRowPerSessionAndFileWithTheNewestBytes) {
  PostgresInbox inbox(server->uri());
  std::string all_bytes;
  // Holds every byte value once, zero included, so a column or parameter that treated the answers
  // as text would show up.
  for (int c = 0; c < 256; ++c) all_bytes += char(c);
  struct Step {
    Application a;
    StoreResult expected;
  } steps[] = {
      {app("s1", "q-app1.txt", all_bytes, "2026-12-30T10:00:00Z"), StoreResult::kNew},
      {app("s1", "q-app1.txt", all_bytes, "2026-12-30T10:00:05Z"), StoreResult::kSame},
      {app("s1", "q-app2.txt", "other form", "2026-12-30T10:00:06Z"), StoreResult::kNew},
      {app("s2", "q-app1.txt", all_bytes, "2026-12-30T10:00:07Z"), StoreResult::kNew},
      {app("s1", "q-app1.txt", "filled again", "2026-12-30T10:01:00Z"), StoreResult::kReplaced},
      // A copy older than the row (one that waited in a spool) never undoes a newer one.
      {app("s1", "q-app1.txt", all_bytes, "2026-12-30T10:00:00Z"), StoreResult::kSame},
  };
  // The steps build on each other, so their order matters: each expected result depends on the
  // rows the earlier ones left.
  for (const Step& s : steps) EXPECT_EQ(inbox.store(s.a), s.expected) << s.a.received_utc;
  const auto rows = inbox.list();
  // Six stores leave three rows, one for each pair: s1 with q-app1.txt, s1 with q-app2.txt, and s2
  // with q-app1.txt.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_LT(rows[0].id, rows[1].id);
  // The replacement updated the row in place, so it kept its id and still comes first.
  EXPECT_EQ(rows[0].bytes, "filled again");
  EXPECT_EQ(rows[0].received_utc, "2026-12-30T10:01:00Z");
  EXPECT_EQ(rows[2].bytes, all_bytes) << "every byte value kept";
  EXPECT_EQ(rows[2].terminal, "ansi\xff");
  EXPECT_EQ(rows[2].remote_address, "192.0.2.7");

  const auto one = inbox.get(rows[1].id);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->file_name, "q-app2.txt");
  EXPECT_FALSE(inbox.get(rows[2].id + 1000));
  EXPECT_TRUE(inbox.remove(rows[1].id));
  // The second removal finds nothing, which is an answer of false and not an error.
  EXPECT_FALSE(inbox.remove(rows[1].id));
  EXPECT_EQ(inbox.list().size(), 2u);
}

TEST_F(Postgres, TwoInstancesCollectingTheSameFileWriteOneRow) {
  { PostgresInbox inbox(server->uri()); }
  std::vector<std::thread> writers;
  // Four writers store the same 25 keys, 100 calls in all. Exactly 25 may report kNew, whichever
  // thread comes first, and the others must see the same bytes and report kSame.
  std::atomic<int> fresh{0};
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&] {
      PostgresInbox inbox(server->uri());
      for (int i = 0; i < 25; ++i)
        if (inbox.store(app("s" + std::to_string(i), "q-app3.txt", "same", "2026-12-30T10:00:00Z")) ==
            StoreResult::kNew)
          ++fresh;
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(fresh, 25);
  EXPECT_EQ(sql("SELECT count(*) FROM applications"), "25");
}

TEST_F(Postgres, ARecordTheDatabaseRefusesIsTold) {
  PostgresInbox inbox(server->uri());
  Application a = app("s1", "q-app1.txt", "x", "2026-12-30T10:00:00Z");
  // The server answers with an SQLSTATE of class 22, which run() turns into InboxRejected.
  a.key_fingerprint = "SHA256:\xff";  // not UTF-8, in a text column
  EXPECT_THROW(inbox.store(a), InboxRejected);
  // The refused statement was a transaction of its own, so there is nothing to roll back before
  // the next.
  EXPECT_EQ(inbox.store(app("s2", "q-app1.txt", "x", "2026-12-30T10:00:00Z")), StoreResult::kNew)
      << "the connection goes on";
}

TEST_F(Postgres, AServerRestartBetweenCallsIsRidden) {
  PostgresInbox inbox(server->uri());
  inbox.store(app("s1", "q-app1.txt", "before", "2026-12-30T10:00:00Z"));
  server->stop();
  // The first attempt finds the connection broken and the reconnect fails, so the call throws and
  // leaves no connection. The store after the restart then begins by connecting.
  EXPECT_THROW(inbox.store(app("s2", "q-app1.txt", "while away", "2026-12-30T10:00:01Z")), InboxError);
  server->start();
  EXPECT_EQ(inbox.store(app("s3", "q-app1.txt", "after", "2026-12-30T10:00:02Z")), StoreResult::kNew);
  // The rows are s1 and s3; s2 was never stored, because its call threw.
  EXPECT_EQ(inbox.list().size(), 2u);
}

TEST(PostgresConnection, ThePasswordIsNeverInAMessage) {
  const std::string secret = "s3cr3t-Pa55";
  // Covers three paths: a readable URI, one whose "%zz" is no valid escape and so fails to parse,
  // and the keyword form. Nothing is expected to listen on port 1, so the readable ones fail while
  // connecting.
  for (const std::string& conninfo :
       {"postgresql://group:" + secret + "@127.0.0.1:1/inbox",
        "postgresql://group:" + secret + "%zz@127.0.0.1:1/inbox",  // unreadable
        "host=127.0.0.1 port=1 user=group password=" + secret + " dbname=inbox"}) {
    SCOPED_TRACE(conninfo);
    EXPECT_EQ(describe_postgres(conninfo).find(secret), std::string::npos) << describe_postgres(conninfo);
    try {
      PostgresInbox inbox(conninfo);
      FAIL() << "connected to port 1";
    } catch (const InboxError& e) {
      EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
    }
  }
  // The other half of the rule: user, host, port and database must all still be there.
  EXPECT_EQ(describe_postgres("postgresql://group:" + secret + "@db.example:5433/inbox"),
            "postgresql://group@db.example:5433/inbox");
}

}  // namespace
}  // namespace serve
