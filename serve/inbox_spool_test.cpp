/*
 * Tests the spool against a fake inbox that can be switched off, with real files in a temporary
 * directory and the real sender thread. Most tests add records, wait in flush() and then look at
 * the rows the fake took, the files left behind or the log. The last one checks the record format
 * alone, without a spool.
 */
#include "serve/inbox_spool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

namespace serve {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// An inbox that can be made unreachable, as a database server that is away.
struct FakeInbox : Inbox {
  // Kept outside the fake because the spool throws its inbox away after a failure and opens
  // another; the rows and the switch must outlive each connection.
  struct Shared {
    std::mutex m;
    // Atomic because the test thread sets it while the sender reads it.
    std::atomic<bool> reachable{true};
    std::vector<Application> rows;
  };
  explicit FakeInbox(Shared& s) : s(s) {}
  StoreResult store(const Application& a) override {
    if (!s.reachable) throw InboxError("inbox: fake server away");
    if (a.session_id == "poison") throw InboxRejected("inbox: fake refusal");
    std::lock_guard lock(s.m);
    // Rows are matched by session and file name alone, and a match keeps the old bytes.
    for (const auto& r : s.rows)
      if (r.session_id == a.session_id && r.file_name == a.file_name) return StoreResult::kSame;
    s.rows.push_back(a);
    return StoreResult::kNew;
  }
  std::vector<Application> list() override { return s.rows; }
  std::optional<Application> get(int64_t) override { return std::nullopt; }
  bool remove(int64_t) override { return false; }
  Shared& s;
};

struct Spool : ::testing::Test {
  void SetUp() override {
    char tmpl[] = "/tmp/qpack-spool-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    // Not created here, so the spool's constructor has to make it. TearDown removes the parent,
    // and this with it.
    dir = std::string(tmpl) + "/spool";
  }
  void TearDown() override { fs::remove_all(fs::path(dir).parent_path()); }
  // With a 50 ms limit the first pause is still 100 ms and each later one 50, so an outage is
  // retried several times within a short test.
  std::unique_ptr<InboxSpool> make() {
    return std::make_unique<InboxSpool>(
        dir,
        [this]() -> std::unique_ptr<Inbox> {
          if (!shared.reachable) throw InboxError("inbox: fake server away");
          return std::make_unique<FakeInbox>(shared);
        },
        [this](const std::string& line) {
          // The sender thread logs too, so the lines need a lock of their own.
          std::lock_guard lock(log_mutex);
          log.push_back(line);
        },
        50ms);
  }
  // Each number gives its own session, so no two of these fall on the same row.
  static Application app(int i) {
    Application a;
    a.session_id = "s" + std::to_string(i);
    a.file_name = "q-app1.txt";
    a.kind = "artist";
    a.bytes = "answer " + std::to_string(i) + "\r\n";
    return a;
  }
  std::string dir;
  FakeInbox::Shared shared;
  std::mutex log_mutex;
  std::vector<std::string> log;
};

TEST_F(Spool, ApplicationsWaitWhileTheInboxIsAwayAndAllGoInWhenItIsBack) {
  auto spool = make();
  // In time even though the sender already runs: with no record in the spool it has not opened an
  // inbox.
  shared.reachable = false;
  for (int i = 0; i < 20; ++i) spool->add(app(i));
  EXPECT_FALSE(spool->flush(300ms));
  EXPECT_EQ(spool->pending(), 20u);
  EXPECT_TRUE(shared.rows.empty());
  shared.reachable = true;
  ASSERT_TRUE(spool->flush(10s));
  ASSERT_EQ(shared.rows.size(), 20u);
  // The rows must have come in the order they were added.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(shared.rows[size_t(i)].session_id, app(i).session_id);
  std::lock_guard lock(log_mutex);
  // The retries during the 300 ms add no lines, because only the first failure of an outage is
  // logged.
  ASSERT_EQ(log.size(), 2u) << "one line when it goes away, one when it is back";
  EXPECT_NE(log[0].find("wait in the spool"), std::string::npos);
  EXPECT_NE(log[1].find("reachable again"), std::string::npos);
}

TEST_F(Spool, WhatAStoppedServerLeftGoesInAtTheNextStart) {
  shared.reachable = false;
  {
    auto spool = make();
    // The end of this block destroys the spool and joins its sender, leaving five files for the
    // next one.
    for (int i = 0; i < 5; ++i) spool->add(app(i));
  }
  // Promises three bytes and holds two. The constructor has to remove it by its name, without
  // reading it.
  std::ofstream(dir + "/.tmp-0000-half-written") << "qpack spool 1\n3\nab";
  shared.reachable = true;
  auto spool = make();
  ASSERT_TRUE(spool->flush(10s));
  ASSERT_EQ(shared.rows.size(), 5u);
  EXPECT_EQ(shared.rows[0].session_id, "s0");
  EXPECT_EQ(shared.rows[4].session_id, "s4");
  EXPECT_FALSE(fs::exists(dir + "/.tmp-0000-half-written"));
}

TEST_F(Spool, AForeignFileIsSetAsideAndTheOthersGoIn) {
  auto spool = make();
  // The zeros sort ahead of any name made from the clock, so the sender meets this file before the
  // two good ones.
  std::ofstream(dir + "/0000000000000000-1-0.app") << "not a record";
  spool->add(app(1));
  spool->add(app(2));
  ASSERT_TRUE(spool->flush(10s));
  EXPECT_EQ(shared.rows.size(), 2u);
  EXPECT_TRUE(fs::exists(dir + "/0000000000000000-1-0.app.bad"));
}

TEST_F(Spool, ARecordTheInboxRefusesIsSetAsideAndHoldsUpNoOther) {
  auto spool = make();
  Application poison = app(0);
  poison.session_id = "poison";
  spool->add(app(1));
  // Placed between two good records, so that s2 arrives only if the sender goes on after the
  // refusal.
  spool->add(poison);
  spool->add(app(2));
  ASSERT_TRUE(spool->flush(10s));
  ASSERT_EQ(shared.rows.size(), 2u);
  EXPECT_EQ(shared.rows[1].session_id, "s2");
  size_t rejected = 0;
  // The whole ending is matched: the name keeps .app and gains .rejected.
  for (const auto& e : fs::directory_iterator(dir)) rejected += e.path().string().ends_with(".app.rejected");
  EXPECT_EQ(rejected, 1u);
}

TEST_F(Spool, AnUnwritableSpoolIsAnErrorNotASilentLoss) {
  auto spool = make();
  // With the directory gone the temporary file cannot be opened, and add() has to throw.
  fs::remove_all(dir);
  EXPECT_THROW(spool->add(app(1)), InboxError);
}

TEST_F(Spool, TheServersInboxSpoolsEachFileOnceAndAgainOnlyWhenItChanged) {
  SpoolingInbox inbox(
      dir, [this]() -> std::unique_ptr<Inbox> { return std::make_unique<FakeInbox>(shared); },
      [](const std::string&) {});
  shared.reachable = false;  // nothing leaves the spool: what is in it is what store() wrote
  Application a = app(1);
  EXPECT_EQ(inbox.store(a), StoreResult::kNew);
  EXPECT_EQ(inbox.store(a), StoreResult::kSame) << "collected again as the session ends";
  a.bytes = "filled again";
  EXPECT_EQ(inbox.store(a), StoreResult::kReplaced);
  EXPECT_EQ(inbox.store(app(2)), StoreResult::kNew);
  // Three records from four calls: the first, the changed one and app(2). The repeat wrote
  // nothing.
  EXPECT_EQ(inbox.spool().pending(), 3u);
  shared.reachable = true;
  ASSERT_TRUE(inbox.spool().flush(10s));
  // Two rows from three records, since both records of s1 share a session and file name.
  ASSERT_EQ(shared.rows.size(), 2u);
}

TEST(SpoolRecord, BytesComeBackExactlyAndDamagedRecordsAreRefused) {
  Application a;
  for (int c = 0; c < 256; ++c) a.bytes += char(c);
  // The length is given because a plain literal would end at its NUL.
  a.terminal = std::string("ans\0i\n\xff", 7);
  a.session_id = "abc";
  a.file_name = "q-app4.txt";
  const std::string rec = encode_spooled(a);
  Application back;
  ASSERT_TRUE(decode_spooled(rec, back));
  EXPECT_EQ(back.bytes, a.bytes);
  EXPECT_EQ(back.terminal, a.terminal);
  EXPECT_EQ(back.session_id, a.session_id);
  EXPECT_EQ(back.file_name, a.file_name);
  EXPECT_TRUE(back.kind.empty());
  // In turn: the last newline missing, a byte too many, another version in the first line, a
  // length of eleven digits, and nothing at all. The first line is 14 bytes long, hence the 14.
  for (const std::string& bad :
       {rec.substr(0, rec.size() - 1), rec + "x", std::string("qpack spool 2\n") + rec.substr(14),
        rec.substr(0, 14) + "99999999999\n", std::string()}) {
    Application out;
    EXPECT_FALSE(decode_spooled(bad, out)) << bad.size();
  }
}

}  // namespace
}  // namespace serve
