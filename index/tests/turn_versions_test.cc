/*
 * Tests the per-conversation version that the index keeps through triggers on the messages table.
 * turn_version reads a version and a changed marker for one session: every change to that
 * session's rows must give a version never seen before, while a row appended above all rowids
 * leaves changed as it was. Other tests open a file of an earlier build that lacks the triggers,
 * or that holds secret_digests records without version or cut columns, and check that those
 * records are dropped and the columns added on opening.
 */
#include "index/turn_versions.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/files/folders.h"
#include "index/index_db.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

// Fails the test when the session has no version, yet returns an empty TurnVersion so the caller
// can still compare.
TurnVersion version_of(Db& db, const char* id) {
  std::optional<TurnVersion> v = turn_version(db, id);
  EXPECT_TRUE(v);
  return v.value_or(TurnVersion{});
}

// The first rowid session_rowids reports for the session, or 0 when it has none.
int64_t first_row(Db& db, const char* id) {
  std::vector<int64_t> rows = session_rowids(db, id);
  return rows.empty() ? 0 : rows.front();
}

// Every way a conversation's rows change gives it a new version, whoever
// writes: this program's writers, or any program's SQL on the file. Only a
// row added above all others leaves `changed` as it was.
TEST(TurnVersions, EveryChangeOfARowGivesANewVersion) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  // The test needs the index opened with its extension, which has_extension reports.
  ASSERT_TRUE(db && db->has_extension);
  ASSERT_TRUE(put_messages(*db, "s", {{"You", "one"}, {"Assistant", "two"}}, "a"));
  // A second session is written so each case can show that its version does not move when "s" is
  // written.
  ASSERT_TRUE(put_messages(*db, "other", {{"You", "elsewhere"}}, "a"));
  struct Case {
    const char* name;
    bool only_grew;
    std::function<bool(Db&)> write;
  };
  std::vector<Case> cases = {
      {"a turn appended by the writer", true,
       [](Db& d) {
         // The same two turns plus a third is a pure append at the end, so only_grew is true.
         return put_messages(d, "s", {{"You", "one"}, {"Assistant", "two"}, {"You", "three"}},
                             "b");
       }},
      {"rewritten by the writer", false,
       [](Db& d) { return put_messages(d, "s", {{"You", "uno"}, {"Assistant", "dos"}}, "c"); }},
      {"a row written over in place", false,
       [](Db& d) {
         // Plain SQL, not put_messages, shows the triggers catch writes that bypass this program's
         // writers.
         Stmt st = d.prepare("UPDATE messages SET body = 'changed' WHERE rowid = ?1");
         st.bind(1, first_row(d, "s"));
         return st.run();
       }},
      {"a row stored again under its rowid", false,
       [](Db& d) {
         // INSERT OR REPLACE on an existing rowid deletes the row and inserts it again; this must
         // count as a change, not as growth.
         Stmt st = d.prepare(
             "INSERT OR REPLACE INTO messages (rowid, session_id, role, body) "
             "VALUES (?1, 's', 'You', 'again')");
         st.bind(1, first_row(d, "s"));
         return st.run();
       }},
      {"a row deleted", false,
       [](Db& d) {
         Stmt st = d.prepare("DELETE FROM messages WHERE rowid = ?1");
         st.bind(1, first_row(d, "s"));
         return st.run();
       }},
      {"a row added under a free lower rowid", false,
       [](Db& d) {
         // The new rowid lies below every other row, so although a row is added it is not growth
         // at the end, and changed must move.
         return d.exec(
             "INSERT INTO messages (rowid, session_id, role, body) "
             "VALUES ((SELECT min(rowid) FROM messages) - 1, 's', 'You', 'early')");
       }},
      {"a row added above all by another connection", true,
       [](Db&) {
         // A separate connection on the same file shows the version still moves when the write
         // comes from elsewhere.
         std::optional<Db> other = Db::open(*data_dir() + "/index.sqlite",
                                            SQLITE_OPEN_READWRITE, 1000);
         return other && other->exec(
                             "INSERT INTO messages (session_id, role, body) "
                             "VALUES ('s', 'You', 'from elsewhere')");
       }},
      {"a row rewritten by another connection", false,
       [](Db&) {
         std::optional<Db> other = Db::open(*data_dir() + "/index.sqlite",
                                            SQLITE_OPEN_READWRITE, 1000);
         return other && other->exec(
                             "UPDATE messages SET body = 'theirs' WHERE session_id = 's'");
       }},
  };
  // Every earlier version is kept, so a version reused by any later case fails, not only one equal
  // to the version just before it.
  std::set<int64_t> seen;
  TurnVersion other = version_of(*db, "other");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TurnVersion before = version_of(*db, "s");
    seen.insert(before.version);
    ASSERT_TRUE(c.write(*db));
    TurnVersion after = version_of(*db, "s");
    EXPECT_FALSE(seen.count(after.version));
    // changed stays equal exactly when the case only grew; every other write must change it.
    EXPECT_EQ(after.changed == before.changed, c.only_grew);
    // The other session's version must be the same after every case.
    EXPECT_EQ(version_of(*db, "other"), other);
  }
}

// The newest conversation emptied and filled again with as many turns gets
// its old rowids back, and a version it never had.
TEST(TurnVersions, AConversationFilledAgainUnderItsOldRowidsHasANewVersion) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(put_messages(*db, "s", {{"You", "old one"}, {"Assistant", "old two"}}, "a"));
  // The rowids are kept so the refill can be shown to reuse them.
  std::vector<int64_t> rows = session_rowids(*db, "s");
  TurnVersion before = version_of(*db, "s");
  // Once the newest session's rows are gone, the two new rows get the same rowids back, so rowids
  // alone cannot show that the conversation changed.
  ASSERT_TRUE(db->exec("DELETE FROM messages WHERE session_id = 's'"));
  ASSERT_TRUE(db->exec("INSERT INTO messages (session_id, role, body) VALUES "
                       "('s', 'You', 'new one'), ('s', 'Assistant', 'new two')"));
  EXPECT_EQ(session_rowids(*db, "s"), rows);
  TurnVersion after = version_of(*db, "s");
  // The version must still grow and changed must differ.
  EXPECT_GT(after.version, before.version);
  EXPECT_NE(after.changed, before.changed);
}

// A file of an earlier build gains the triggers when this one opens it; its
// conversations read as unchanged until a row of theirs changes. Its
// credentials records, which cannot tell the version they were made at, go.
TEST(TurnVersions, AnEarlierFileGainsThemOnOpening) {
  testing::TempHome home;
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(put_messages(*db, "s", {{"You", "one"}}, "a"));
    // Drops the triggers, the version tables and the current secret_digests, then rebuilds
    // secret_digests with an older set of columns and one record, so the file looks like one made
    // before these additions.
    ASSERT_TRUE(db->exec("DROP TRIGGER messages_row_added; DROP TRIGGER messages_row_dropped; "
                         "DROP TRIGGER messages_row_rewritten; DROP TABLE turn_versions; "
                         "DROP TABLE turn_changes; DROP TABLE secret_digests; "
                         "CREATE TABLE secret_digests (session_id TEXT PRIMARY KEY, "
                         "first_row INTEGER NOT NULL, last_row INTEGER NOT NULL, "
                         "turns INTEGER NOT NULL, rewritten INTEGER NOT NULL, "
                         "reaches_on INTEGER NOT NULL, found BLOB NOT NULL); "
                         "INSERT INTO secret_digests VALUES ('s', 1, 1, 1, 0, 0, x'00');"));
  }
  {
    // An earlier build writes a row.
    std::optional<Db> earlier =
        Db::open(*data_dir() + "/index.sqlite", SQLITE_OPEN_READWRITE, 1000);
    ASSERT_TRUE(earlier);
    ASSERT_TRUE(earlier->exec(
        "INSERT INTO messages (session_id, role, body) VALUES ('s', 'Assistant', 'two')"));
  }
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  // The session reads as the empty version even though a row was added while nothing was tracking
  // it.
  EXPECT_EQ(version_of(*db, "s"), TurnVersion{});
  // The first count must be 0 because the old record is removed; the second counts the changed and
  // cuts columns, and 2 shows the table was rebuilt with both.
  Stmt records = db->prepare(
      "SELECT (SELECT COUNT(*) FROM secret_digests), "
      "(SELECT COUNT(*) FROM pragma_table_info('secret_digests') WHERE name IN ('changed', "
      "'cuts'))");
  ASSERT_TRUE(records.next());
  EXPECT_EQ(records.int64(0), 0);
  EXPECT_EQ(records.int64(1), 2);
  // The open statement is released before the next write.
  records = Stmt();
  ASSERT_TRUE(put_messages(*db, "s", {{"You", "three"}}, "c"));
  // The first tracked write gives the session a positive version.
  EXPECT_GT(version_of(*db, "s").version, 0);
  // A file without the index's additions tells nothing.
  std::optional<Db> plain = Db::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
  ASSERT_TRUE(plain);
  EXPECT_EQ(turn_version(*plain, "s"), std::nullopt);
}

// Records of a build that kept the version but not where each turn is cut
// go too: quoting from them would cut no turn as the whole is gated.
TEST(TurnVersions, RecordsWithoutTurnCutsGoOnOpening) {
  testing::TempHome home;
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(put_messages(*db, "s", {{"You", "one"}}, "a"));
    // This time the old table already has version and changed, but no cuts column.
    ASSERT_TRUE(db->exec("DROP TABLE secret_digests; "
                         "CREATE TABLE secret_digests (session_id TEXT PRIMARY KEY, "
                         "first_row INTEGER NOT NULL, last_row INTEGER NOT NULL, "
                         "turns INTEGER NOT NULL, rewritten INTEGER NOT NULL, "
                         "reaches_on INTEGER NOT NULL, found BLOB NOT NULL, "
                         "version INTEGER NOT NULL DEFAULT 0, changed INTEGER NOT NULL DEFAULT 0); "
                         "INSERT INTO secret_digests VALUES ('s', 1, 1, 1, 0, 0, x'00', 1, 1);"));
  }
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  Stmt records = db->prepare(
      "SELECT (SELECT COUNT(*) FROM secret_digests), "
      "(SELECT COUNT(*) FROM pragma_table_info('secret_digests') WHERE name = 'cuts')");
  ASSERT_TRUE(records.next());
  // The record is removed and the cuts column is present after reopening.
  EXPECT_EQ(records.int64(0), 0);
  EXPECT_EQ(records.int64(1), 1);
}

}  // namespace
}  // namespace vorn
