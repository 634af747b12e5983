// A write transaction that SQLite ends by itself (a full disk while a
// statement spills its pages): the reason the person is told stays the disk's,
// and nothing more runs on the connection as a transaction of its own until
// the WriteTxn that was lost has ended.
#include <gtest/gtest.h>

#include "base/sqlite/sqlite_db.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

int64_t rows(Db& db) {
  Stmt st = db.prepare("SELECT count(*) FROM t");
  return st.next() ? st.int64(0) : -1;
}

class LostWriteTxn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::install_fault_vfs());
    db = Db::open(home.at("t.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("PRAGMA journal_mode=WAL"));
    ASSERT_TRUE(db->exec("CREATE TABLE t (v BLOB)"));
    // A small page cache, so a large transaction writes pages before its commit.
    ASSERT_TRUE(db->exec("PRAGMA cache_size = 4"));
  }
  void TearDown() override { testing::disarm_faults(); }

  // Inserts until a statement fails, the disk being full from the first write on.
  void fill_until_full() {
    testing::arm_faults({testing::FaultOp::kWrite, 1, SQLITE_FULL, true});
    Stmt ins = db->prepare("INSERT INTO t (v) VALUES (zeroblob(4000))");
    for (int i = 0; i < 1000; i++) {
      ins.reset();
      if (!ins.run()) return;
    }
    FAIL() << "the disk never filled";
  }

  testing::TempHome home;
  std::optional<Db> db;
};

TEST_F(LostWriteTxn, TheReasonIsTheDiskNotTheCleanUp) {
  {
    WriteTxn txn(*db);
    ASSERT_TRUE(txn.ok());
    fill_until_full();
    EXPECT_FALSE(db->in_transaction());  // SQLite rolled it back itself
    EXPECT_FALSE(txn.alive());
    EXPECT_EQ(last_sqlite_failure(), "database or disk is full");
    EXPECT_FALSE(txn.commit());
    EXPECT_EQ(last_sqlite_failure(), "database or disk is full");
  }
  EXPECT_EQ(last_sqlite_failure(), "database or disk is full");
  testing::disarm_faults();
  EXPECT_EQ(rows(*db), 0);
}

TEST_F(LostWriteTxn, NothingRunsAloneUntilTheLostTransactionEnds) {
  {
    WriteTxn txn(*db);
    fill_until_full();
    testing::disarm_faults();  // room again: still, nothing may commit on its own
    Stmt ins = db->prepare("INSERT INTO t (v) VALUES (1)");
    EXPECT_FALSE(ins.run());
    {
      WriteTxn nested(*db);  // would begin a transaction of its own
      EXPECT_FALSE(nested.ok());
    }
    EXPECT_FALSE(db->exec("INSERT INTO t (v) VALUES (2)"));
    EXPECT_EQ(last_sqlite_failure(), "database or disk is full");
  }
  EXPECT_EQ(rows(*db), 0);
  // Once it has ended the connection writes again.
  WriteTxn again(*db);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(db->exec("INSERT INTO t (v) VALUES (3)"));
  ASSERT_TRUE(again.commit());
  EXPECT_EQ(rows(*db), 1);
}

// A savepoint that fails inside a transaction that goes on is rolled back to,
// and the transaction commits the rest.
TEST_F(LostWriteTxn, AFailedSavepointLeavesTheTransactionAlive) {
  WriteTxn txn(*db);
  ASSERT_TRUE(db->exec("INSERT INTO t (v) VALUES (1)"));
  {
    WriteTxn nested(*db);
    ASSERT_TRUE(db->exec("INSERT INTO t (v) VALUES (2)"));
    EXPECT_FALSE(db->exec("INSERT INTO missing (v) VALUES (3)"));
  }  // rolled back to the savepoint
  EXPECT_TRUE(txn.alive());
  EXPECT_EQ(last_sqlite_failure(), "no such table: missing");
  ASSERT_TRUE(txn.commit());
  EXPECT_EQ(rows(*db), 1);
}

}  // namespace
}  // namespace vorn
