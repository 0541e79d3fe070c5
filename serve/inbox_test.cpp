// The inbox's contract, on the SQLite engine.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "serve/sqlite_inbox.h"

namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own. The process id and test name in its path keep
// tests that run at the same time apart.
class InboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("inbox-test-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The same path on each call, so a second SqliteInbox in a test opens the file the first one
  // left.
  std::string db() const { return (dir / "inbox.db").string(); }
  fs::path dir;
};

// Only the session, file name and bytes vary; the kind follows from the file name. The fixed time
// is what the export test expects to find in its file name.
serve::Application Sample(const std::string& session, const std::string& file, const std::string& bytes) {
  serve::Application a;
  a.received_utc = "2026-12-30T21:40:00Z";
  a.kind = serve::form_kind(file);
  a.file_name = file;
  a.bytes = bytes;
  a.protocol = "ssh";
  a.remote_address = "::1";
  a.key_fingerprint = "SHA256:abc";
  a.terminal = "xterm";
  a.session_id = session;
  return a;
}

// The near misses matter most: a number outside 1 to 4, capitals, a further suffix or another
// extension must give an empty kind.
TEST(FormKind, NamesOfTheFourFormsOnly) {
  struct {
    const char* name;
    const char* kind;
  } cases[] = {{"q-app1.txt", "artist"},  {"q-app2.txt", "coder"}, {"q-app3.txt", "distro"},
               {"q-app4.txt", "request"}, {"q-app5.txt", ""},      {"q-app0.txt", ""},
               {"Q-APP1.TXT", ""},        {"q-app1.txt.tmp", ""},  {"q-app.q", ""}};
  for (auto& c : cases) EXPECT_EQ(serve::form_kind(c.name), c.kind) << c.name;
}

TEST_F(InboxTest, StoresEveryFieldAndEveryByteAndSurvivesReopening) {
  std::string bytes;
  // Each byte value once, which shows that the bytes are stored by length and not cut at the NUL
  // or changed as text.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);  // NUL, CR, 0xFF and all
  int64_t id = 0;
  {
    serve::SqliteInbox inbox(db());
    EXPECT_EQ(inbox.store(Sample("s1", "q-app1.txt", bytes)), serve::StoreResult::kNew);
    auto all = inbox.list();
    ASSERT_EQ(all.size(), 1u);
    // Kept past the block, where the first inbox is closed, so the second must find the same id in
    // the file.
    id = all[0].id;
  }
  struct stat st {};
  ASSERT_EQ(stat(db().c_str(), &st), 0);
  // Only the owner may read or write the file; the mask drops the file type bits from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  serve::SqliteInbox inbox(db());
  auto a = inbox.get(id);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bytes, bytes);
  EXPECT_EQ(a->kind, "artist");
  EXPECT_EQ(a->protocol, "ssh");
  EXPECT_EQ(a->remote_address, "::1");
  EXPECT_EQ(a->key_fingerprint, "SHA256:abc");
  EXPECT_EQ(a->terminal, "xterm");
  EXPECT_EQ(a->session_id, "s1");
  EXPECT_EQ(a->received_utc, "2026-12-30T21:40:00Z");
}

// Session and file name together identify a row: s2 may store the same name and bytes as s1 and
// gets a row of its own.
TEST_F(InboxTest, ACollectedFileIsStoredOncePerSessionAndNameAndTheNewerBytesWin) {
  serve::SqliteInbox inbox(db());
  EXPECT_EQ(inbox.store(Sample("s1", "q-app1.txt", "one")), serve::StoreResult::kNew);
  EXPECT_EQ(inbox.store(Sample("s1", "q-app1.txt", "one")), serve::StoreResult::kSame);
  EXPECT_EQ(inbox.store(Sample("s1", "q-app2.txt", "two")), serve::StoreResult::kNew);
  EXPECT_EQ(inbox.store(Sample("s2", "q-app1.txt", "one")), serve::StoreResult::kNew);
  EXPECT_EQ(inbox.store(Sample("s1", "q-app1.txt", "again")), serve::StoreResult::kReplaced);
  auto all = inbox.list();
  // Five stores leave three rows. The replaced one stays first in the list with the lowest id, so
  // new bytes do not make a new row.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].bytes, "again");
  EXPECT_LT(all[0].id, all[1].id);
  EXPECT_LT(all[1].id, all[2].id);
}

TEST_F(InboxTest, DeleteAndExportByteForByte) {
  serve::SqliteInbox inbox(db());
  // CR LF, 0xFF and 0x1A would show any conversion to text on the way out.
  std::string crlf = "Handle\r\nx\xff\x1a\r\n";
  inbox.store(Sample("s1", "q-app1.txt", crlf));
  inbox.store(Sample("s1", "q-app4.txt", "req\r\n"));
  auto all = inbox.list();
  EXPECT_TRUE(inbox.remove(all[1].id));
  // The second call finds no row and has to say so.
  EXPECT_FALSE(inbox.remove(all[1].id));
  EXPECT_FALSE(inbox.get(all[1].id));
  auto names = serve::export_inbox(inbox, (dir / "out").string());
  ASSERT_EQ(names.size(), 1u);
  // The colons of the time become dashes in the file name, and the id keeps names apart when time
  // and kind are equal.
  EXPECT_EQ(names[0], "2026-12-30T21-40-00Z-artist-" + std::to_string(all[0].id) + ".txt");
  std::ifstream f(dir / "out" / names[0], std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), crlf);
  // Exactly one entry: neither the deleted application nor a temporary file may be left in the
  // directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

TEST_F(InboxTest, HasItsSchemaVersionAndRefusesANewerOne) {
  { serve::SqliteInbox inbox(db()); }
  // A plain connection looks at the file from outside the class.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, "SELECT version FROM schema_version", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), serve::SqliteInbox::kSchemaVersion);
  sqlite3_finalize(st);
  sqlite3_stmt* jm = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &jm, nullptr);
  ASSERT_EQ(sqlite3_step(jm), SQLITE_ROW);
  // WAL mode is recorded in the database file, so this second connection sees what SqliteInbox
  // set.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(jm, 0)), "wal");
  sqlite3_finalize(jm);
  sqlite3_exec(raw, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr);
  // Both statements are finalized by now; sqlite3_close refuses to close a connection that still
  // has one open.
  sqlite3_close(raw);
  // An unknown version must stop the constructor, before the inbox can be used.
  EXPECT_THROW(serve::SqliteInbox inbox(db()), serve::InboxError);
}

}  // namespace
