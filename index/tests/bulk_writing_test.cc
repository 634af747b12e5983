// Many new conversations written in one transaction (the indexing pass's
// batches) store what put_first_messages stores, as one full-text segment,
// and leave the table's own settings as they were.
#include "index/bulk_writing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

class BulkWritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  int64_t scalar(const char* sql) {
    Stmt st = db_->prepare(sql);
    return st.next() ? st.int64(0) : -1;
  }
  std::string setting() {
    Stmt st = db_->prepare("SELECT v FROM messages_config WHERE k = 'hashsize'");
    return st.next() ? st.text(0) : "none";
  }
  // Conversation i has i % 4 + 1 turns, one of them blank.
  static std::vector<Turn> turns_of(int i) {
    std::vector<Turn> turns = {{"You", "  "}};
    for (int k = 0; k <= i % 4; k++)
      turns.push_back({k % 2 ? "Assistant" : "You", "turn " + std::to_string(k) + " of " +
                                                        std::to_string(i) + " about indexing"});
    return turns;
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

TEST_F(BulkWritingTest, ABatchStoresWhatOneByOneStoresAsOneSegment) {
  // No merges here, so every segment the table writes out stays countable.
  ASSERT_TRUE(db_->exec("INSERT INTO messages (messages, rank) VALUES ('automerge', 0)"));
  ASSERT_TRUE(db_->exec("INSERT INTO messages (messages, rank) VALUES ('crisismerge', 1000)"));
  ASSERT_TRUE(put_messages(*db_, "earlier", {{"You", "already here"}}, "e"));
  int64_t segments_before = scalar("SELECT COUNT(DISTINCT segid) FROM messages_idx");
  {
    BulkWriting bulk(*db_, 8 * 1024);
    WriteTxn txn(*db_);
    ASSERT_TRUE(txn.ok());
    WidePendingTerms wide(*db_, 8 << 20);
    FirstTurnsWriter writer(*db_);
    for (int i = 0; i < 30; i++)
      ASSERT_TRUE(writer.add("c" + std::to_string(i), turns_of(i), "f" + std::to_string(i)));
    ASSERT_TRUE(writer.finish());
    // Other rows may follow once the turns are recorded.
    ASSERT_TRUE(put_session(*db_, Session{"c0", "codex", "t", "", "", "", 1, 1, 0}));
    ASSERT_TRUE(wide.restore());
    ASSERT_TRUE(txn.commit());
  }
  EXPECT_EQ(scalar("SELECT COUNT(DISTINCT segid) FROM messages_idx"), segments_before + 1);
  EXPECT_EQ(setting(), "none");

  // The same conversations one by one, in a second index, give the same rows.
  testing::TempHome other_home;
  std::optional<Db> other = open_index();
  ASSERT_TRUE(other);
  ASSERT_TRUE(put_messages(*other, "earlier", {{"You", "already here"}}, "e"));
  for (int i = 0; i < 30; i++) {
    std::string id = "c" + std::to_string(i);
    ASSERT_TRUE(put_first_messages(*other, id, turns_of(i), "f" + std::to_string(i)));
    EXPECT_EQ(session_messages(*db_, id), session_messages(*other, id)) << id;
    EXPECT_TRUE(is_seen(*db_, id, "f" + std::to_string(i))) << id;
  }
  auto rows = [](Db& db, const char* sql) {
    std::vector<std::string> out;
    Stmt st = db.prepare(sql);
    while (st.next()) out.push_back(st.text(0));
    return out;
  };
  const char* spans =
      "SELECT session_id || ':' || first_row || '-' || last_row || ':' || turns FROM turn_spans "
      "ORDER BY rowid";
  const char* found =
      "SELECT rowid || ':' || session_id FROM messages WHERE messages MATCH 'indexing' ORDER BY "
      "rank, rowid";
  EXPECT_EQ(rows(*db_, spans), rows(*other, spans));
  EXPECT_EQ(rows(*db_, found), rows(*other, found));
}

TEST_F(BulkWritingTest, TheTablesSettingIsPutBackOrRolledBack) {
  // A setting of the table's own is put back as it was.
  ASSERT_TRUE(db_->exec("INSERT INTO messages (messages, rank) VALUES ('hashsize', 2097152)"));
  {
    WriteTxn txn(*db_);
    WidePendingTerms wide(*db_, 8 << 20);
    EXPECT_EQ(setting(), "8388608");
    ASSERT_TRUE(put_first_messages_unguarded(*db_, "a", {{"You", "hello"}}, "f"));
    ASSERT_TRUE(wide.restore());
    ASSERT_TRUE(txn.commit());
  }
  EXPECT_EQ(setting(), "2097152");

  // A batch that fails is rolled back with its setting; the connection
  // writes on as before.
  ASSERT_TRUE(db_->exec("DELETE FROM messages_config WHERE k = 'hashsize'"));
  {
    WriteTxn txn(*db_);
    WidePendingTerms wide(*db_, 8 << 20);
    FirstTurnsWriter writer(*db_);
    ASSERT_TRUE(writer.add("b", {{"You", "gone"}}, "f"));
  }
  EXPECT_EQ(setting(), "none");
  EXPECT_TRUE(session_messages(*db_, "b").empty());
  ASSERT_TRUE(put_messages(*db_, "c", {{"You", "after"}}, "f"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE messages MATCH 'gone OR after'"), 1);

  // Outside a transaction nothing is widened.
  WidePendingTerms outside(*db_, 8 << 20);
  EXPECT_EQ(setting(), "none");
  EXPECT_TRUE(outside.restore());
}

TEST_F(BulkWritingTest, TheConnectionsCacheSizeIsPutBack) {
  ASSERT_TRUE(db_->exec("PRAGMA cache_size = -3000"));
  {
    BulkWriting bulk(*db_, 16 * 1024);
    EXPECT_EQ(scalar("PRAGMA cache_size"), -16 * 1024);
  }
  EXPECT_EQ(scalar("PRAGMA cache_size"), -3000);
}

}  // namespace
}  // namespace vorn
