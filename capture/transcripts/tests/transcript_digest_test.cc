/*
 * Tests the digest cache on a fresh index opened for each test. A row is found only by its exact
 * path, mtime and size, and a second store overwrites the path's row. A row holding a count
 * outside 32 bits, or a non-text title, reads as no row. forget_stale_digests keeps only the paths
 * it is given, even beyond SQLite's parameter limit. work_item_json writes its keys in a fixed
 * order.
 */
#include "capture/transcripts/transcript_digest.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// db_ is declared after home_, so it is destroyed first, closing the index before the temporary
// home goes.
class DigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  // Gives -1 if the count query yields no row.
  int64_t rows() {
    Stmt st = db_->prepare("SELECT COUNT(*) FROM transcript_digest");
    return st.next() ? st.int64(0) : -1;
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

WorkItem sample_item() {
  return WorkItem{"sid", "/p/app", "app", "Title", "last", "main", "claude-code", 1700, 3, 2};
}

TEST_F(DigestTest, LookupNeedsPathTimeAndSize) {
  store_digest(*db_, "/t/a.jsonl", 10, 100, sample_item());
  std::optional<WorkItem> got = lookup_digest(*db_, "/t/a.jsonl", 10, 100);
  ASSERT_TRUE(got);
  WorkItem want = sample_item();
  want.source.clear();  // not stored: it comes from the folder
  EXPECT_EQ(*got, want);
  // Each lookup differs from the stored key in one part only (mtime, size or path), and each finds
  // nothing.
  EXPECT_FALSE(lookup_digest(*db_, "/t/a.jsonl", 11, 100));
  EXPECT_FALSE(lookup_digest(*db_, "/t/a.jsonl", 10, 101));
  EXPECT_FALSE(lookup_digest(*db_, "/t/b.jsonl", 10, 100));
}

TEST_F(DigestTest, StoreReplacesThePathsRow) {
  store_digest(*db_, "/t/a.jsonl", 10, 100, sample_item());
  WorkItem changed = sample_item();
  changed.turns = 9;
  // The new mtime and size replace the old key, so the old pair no longer finds the row.
  store_digest(*db_, "/t/a.jsonl", 20, 200, changed);
  EXPECT_EQ(rows(), 1);
  EXPECT_FALSE(lookup_digest(*db_, "/t/a.jsonl", 10, 100));
  ASSERT_TRUE(lookup_digest(*db_, "/t/a.jsonl", 20, 200));
  EXPECT_EQ(lookup_digest(*db_, "/t/a.jsonl", 20, 200)->turns, 9);
}

TEST_F(DigestTest, RowOfTheWrongShapeIsNoRow) {
  store_digest(*db_, "/t/a.jsonl", 10, 100, sample_item());
  // 5000000000 is beyond the int32 maximum of 2147483647, so read_i32 refuses the row.
  ASSERT_TRUE(db_->exec("UPDATE transcript_digest SET turns = 5000000000"));
  EXPECT_FALSE(lookup_digest(*db_, "/t/a.jsonl", 10, 100));
  // X'00' stores a blob, not text, so the title check fails.
  ASSERT_TRUE(db_->exec("UPDATE transcript_digest SET turns = 3, title = X'00'"));
  EXPECT_FALSE(lookup_digest(*db_, "/t/a.jsonl", 10, 100));
}

TEST_F(DigestTest, ForgetKeepsSeenPathsAndIgnoresAnEmptyList) {
  for (const char* p : {"/t/a.jsonl", "/t/b.jsonl", "/t/c.jsonl"})
    store_digest(*db_, p, 1, 1, sample_item());
  forget_stale_digests(*db_, {});
  EXPECT_EQ(rows(), 3);
  // a and c are deleted; /t/new.jsonl has no row, so its presence changes nothing.
  forget_stale_digests(*db_, {"/t/b.jsonl", "/t/new.jsonl"});
  EXPECT_EQ(rows(), 1);
  EXPECT_TRUE(lookup_digest(*db_, "/t/b.jsonl", 1, 1));
}

// One "?" per path stops working past SQLite's parameter limit (32766 here).
TEST_F(DigestTest, ForgetWorksPastTheParameterLimit) {
  // The recursive CTE inserts 40000 rows, with paths /t/0.jsonl up to /t/39999.jsonl.
  ASSERT_TRUE(
      db_->exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39999) "
                "INSERT INTO transcript_digest SELECT '/t/' || i || '.jsonl', 1, 1, 'sid', '', '', "
                "'T', '', '', 0, 1, 0 FROM n"));
  std::vector<std::string> seen;
  for (int i = 0; i < 40000; i++)
    if (i % 4 != 0) seen.push_back("/t/" + std::to_string(i) + ".jsonl");
  forget_stale_digests(*db_, seen);
  EXPECT_EQ(rows(), 30000);
  EXPECT_FALSE(lookup_digest(*db_, "/t/0.jsonl", 1, 1));
  EXPECT_TRUE(lookup_digest(*db_, "/t/1.jsonl", 1, 1));
}

TEST(WorkItemJson, KeysInTheirOrder) {
  WorkItem item{"s", "/p/app", "app", "T", "L", "main", "codex", 1700000000000, 4, 2};
  EXPECT_EQ(json_dump(work_item_json(item)),
            R"({"sessionId":"s","project":"/p/app","projectName":"app","title":"T",)"
            R"("lastPrompt":"L","branch":"main","endedAt":1700000000000,"turns":4,)"
            R"("activeMinutes":2,"source":"codex"})");
}

}  // namespace
}  // namespace vorn
