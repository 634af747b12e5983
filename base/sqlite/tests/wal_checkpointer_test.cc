// The write-ahead log of a writer is copied into the database file by the
// helper while the writer goes on, and the writer gets its own checkpoints
// back afterwards.
#include "base/sqlite/wal_checkpointer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// Size of the file at path, or -1 when stat fails; the test watches the database file grow with
// it, not the log.
int64_t file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// First column of the first row as an integer, or -1 when no row comes back, which also covers a
// statement that failed to prepare.
int64_t scalar(Db& db, const char* sql) {
  Stmt st = db.prepare(sql);
  return st.next() ? st.int64(0) : -1;
}

std::optional<Db> open_wal(const std::string& path) {
  std::optional<Db> db = Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 5000);
  if (!db) return db;
  db->exec("PRAGMA journal_mode=WAL");
  db->exec("PRAGMA synchronous=NORMAL");
  return db;
}

TEST(WalCheckpointer, CopiesTheLogWhileTheWriterGoesOn) {
  testing::TempHome home;
  std::string path = home.at("w.sqlite");
  std::optional<Db> db = open_wal(path);
  ASSERT_TRUE(db);
  // 700 differs from SQLite's default of 1000, so the check after the checkpointer's scope shows
  // the writer's setting came back rather than the default.
  ASSERT_TRUE(db->exec("PRAGMA wal_autocheckpoint = 700"));
  ASSERT_TRUE(db->exec("CREATE TABLE t (v BLOB)"));
  int64_t before = file_size(path);
  {
    WalCheckpointer checkpoints(*db, 10);
    ASSERT_TRUE(checkpoints.active());
    EXPECT_EQ(scalar(*db, "PRAGMA wal_autocheckpoint"), 0);  // the writer's own are off
    // Four transactions of 50 rows of 4000 bytes each write 200 rows, about 800,000 bytes, well
    // above the 100 pages of 4096 bytes (409,600) awaited below.
    for (int txn = 0; txn < 4; txn++) {
      WriteTxn w(*db);
      Stmt ins = db->prepare("INSERT INTO t (v) VALUES (zeroblob(4000))");
      for (int i = 0; i < 50; i++) {
        ins.reset();
        ASSERT_TRUE(ins.run());
      }
      ASSERT_TRUE(w.commit());
    }
    // The pages reach the database file without the writer checkpointing.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 10 ms for up to 20 s, since the copy happens after the commits have returned.
    while (file_size(path) < before + 100 * 4096 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(file_size(path), before + 100 * 4096);
  }
  EXPECT_EQ(scalar(*db, "PRAGMA wal_autocheckpoint"), 700);
  // A second connection sees all 4 × 50 = 200 rows.
  std::optional<Db> reader = open_wal(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(scalar(*reader, "SELECT COUNT(*) FROM t"), 200);
}

TEST(WalCheckpointer, NothingChangesWithoutALogToShare) {
  testing::TempHome home;
  // An in-memory database has no log file to share.
  std::optional<Db> memory = Db::open(":memory:", SQLITE_OPEN_READWRITE, 0);
  ASSERT_TRUE(memory);
  EXPECT_FALSE(WalCheckpointer(*memory).active());
  std::optional<Db> rollback =
      Db::open(home.at("r.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
  ASSERT_TRUE(rollback);
  // The table's creation gives the file content, and the file was never switched to WAL mode.
  ASSERT_TRUE(rollback->exec("CREATE TABLE t (v)"));
  EXPECT_FALSE(WalCheckpointer(*rollback).active());
}

}  // namespace
}  // namespace vorn
