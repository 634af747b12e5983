// A write-ahead log left large because another program was reading it while
// it grew is cut once that reader lets go, and cutting it never holds up the
// other writers while it waits.
#include "base/sqlite/wal_limit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "base/sqlite/wal_watch.h"
#include "tests/support/held_reader.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

std::optional<Db> open_wal(const std::string& path, int busy_ms) {
  std::optional<Db> db =
      Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, busy_ms);
  if (!db) return db;
  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=NORMAL");
  return db;
}

// A database in WAL mode with one table of blobs; `statements` inserts of 40
// blobs of 3,000 bytes each add to it.
std::optional<Db> blob_db(const std::string& path) {
  std::optional<Db> db = open_wal(path, 5000);
  if (db && !db->exec("CREATE TABLE t (x BLOB)")) db.reset();
  return db;
}

bool add_blobs(Db& db, int statements) {
  for (int i = 0; i < statements; i++)
    if (!db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                 "INSERT INTO t SELECT randomblob(3000) FROM n"))
      return false;
  return true;
}

int64_t scalar(Db& db, const char* sql) {
  Stmt st = db.prepare(sql);
  return st.next() ? st.int64(0) : -1;
}

TEST(WalShrink, ALogAReaderKeptLargeIsCutOnceItLetsGoAndOtherWritersGoOnMeanwhile) {
  testing::TempHome home;
  std::string path = home.at("db.sqlite");
  std::optional<Db> db = blob_db(path);
  ASSERT_TRUE(db);
  constexpr int64_t kLimit = 1 << 20;
  EXPECT_TRUE(wal_shrink(*db, kLimit));  // nothing to cut

  testing::HeldReader reader(path);
  ASSERT_TRUE(reader.holding()) << "no reader (is /usr/bin/python3 there?)";
  ASSERT_TRUE(add_blobs(*db, 40));
  ASSERT_GT(wal_file_bytes(*db), 4 * kLimit);
  // With the reader in the log, the log stays.
  EXPECT_FALSE(wal_shrink(*db, kLimit, std::chrono::milliseconds(200)));
  EXPECT_GT(wal_file_bytes(*db), 4 * kLimit);
  // Inside a transaction of its own connection, nothing is tried.
  ASSERT_TRUE(db->exec("BEGIN"));
  EXPECT_FALSE(wal_shrink(*db, kLimit, std::chrono::milliseconds(0)));
  ASSERT_TRUE(db->exec("COMMIT"));

  // Waiting for the reader, it holds up no writer: each write below waits a
  // second at most (the time to copy a few pages), far less than the wait.
  std::future<bool> cut = std::async(std::launch::async, [&] {
    std::optional<Db> own = open_wal(path, 5000);
    return own && wal_shrink(*own, kLimit, std::chrono::minutes(2));
  });
  std::optional<Db> other = open_wal(path, 1000);
  ASSERT_TRUE(other);
  for (int i = 0; i < 20; i++) {
    EXPECT_TRUE(other->exec("BEGIN IMMEDIATE")) << i;
    EXPECT_TRUE(other->exec("INSERT INTO t VALUES (randomblob(100))")) << i;
    EXPECT_TRUE(other->exec("COMMIT")) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(cut.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  ASSERT_TRUE(reader.release());
  EXPECT_TRUE(cut.get());
  EXPECT_EQ(wal_file_bytes(*db), 0);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t"), 40 * 40 + 20);
  Stmt check = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.next());
  EXPECT_EQ(check.text(0), "ok");
}

// The writer gave up on the cut (a reader was in the log all its patience)
// and wrote no more: the process that stays cuts the log to nothing as soon
// as the reader lets go, and not before, as often as it happens.
TEST(WalWatch, CutsTheLogAReaderKeptLargeAsSoonAsItLetsGoWithNoOtherWrite) {
  testing::TempHome home;
  std::string path = home.at("db.sqlite");
  std::optional<Db> db = blob_db(path);
  ASSERT_TRUE(db);
  constexpr int64_t kLimit = 1 << 20;
  auto grow = [&] { return add_blobs(*db, 30); };
  auto wal_bytes = [&] {
    struct stat st {};
    return stat((path + "-wal").c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  };
  auto cut_within = [&](std::chrono::milliseconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (wal_bytes() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return wal_bytes() == 0;
  };
  WalWatch watch(path, std::chrono::milliseconds(20), kLimit);
  {
    testing::HeldReader reader(path);
    ASSERT_TRUE(reader.holding()) << "no reader (is /usr/bin/python3 there?)";
    ASSERT_TRUE(grow());
    ASSERT_GT(wal_bytes(), 4 * kLimit);
    EXPECT_FALSE(cut_within(std::chrono::milliseconds(300)));
    ASSERT_TRUE(reader.release());
    EXPECT_TRUE(cut_within(std::chrono::seconds(20)));
  }
  {
    testing::HeldReader reader(path);
    ASSERT_TRUE(reader.holding());
    ASSERT_TRUE(grow());
    ASSERT_GT(wal_bytes(), 4 * kLimit);
    ASSERT_TRUE(reader.release());
  }
  EXPECT_TRUE(cut_within(std::chrono::seconds(20)));
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM t"), 2 * 30 * 40);
}

}  // namespace
}  // namespace vorn
