#include "index/index_db.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "base/files/folders.h"
#include "base/sqlite/wal_limit.h"
#include "index/fingerprints.h"
#include "index/removals.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "tests/support/held_reader.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

std::set<std::string> names_of(Db& db, const char* type) {
  std::set<std::string> out;
  Stmt st = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE 'sqlite_%'");
  st.bind(1, type);
  while (st.next()) out.insert(st.text(0));
  return out;
}

int64_t scalar(Db& db, const char* sql) {
  Stmt st = db.prepare(sql);
  return st.next() ? st.int64(0) : -1;
}

unsigned mode_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Writes an index file as an older (or newer) program left it.
bool write_index_file(const char* sql) {
  std::string dir = *data_dir();
  if (!make_dirs(dir, 0700)) return false;
  auto f = Db::open(dir + "/index.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000);
  return f && f->exec(sql);
}

const std::set<std::string> kTables = {
    "sessions", "noted",    "counted",        "messages",          "seen",    "settings",
    "handovers", "threads", "thread_members", "transcript_digest", "vectors", "vectored"};

TEST(OpenIndex, FreshFileHasTheWholeSchema) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 8);
  std::set<std::string> tables = names_of(*db, "table");
  for (const std::string& t : kTables) EXPECT_TRUE(tables.count(t)) << t;
  std::set<std::string> indexes = names_of(*db, "index");
  for (const char* i : {"sessions_ended", "noted_project", "handovers_made", "thread_members_session"})
    EXPECT_TRUE(indexes.count(i)) << i;
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'project_path'"), 1);
  Stmt jm = db->prepare("PRAGMA journal_mode");
  ASSERT_TRUE(jm.next());
  EXPECT_EQ(jm.text(0), "wal");

  std::string dir = *data_dir();
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir + "/index.sqlite"), 0600u);
}

TEST(OpenIndex, VersionThreeGainsProjectPathAndKeepsRows) {
  testing::TempHome home;
  ASSERT_TRUE(write_index_file(
      "CREATE TABLE sessions (session_id TEXT PRIMARY KEY, source TEXT NOT NULL, "
      "title TEXT NOT NULL DEFAULT '', project TEXT NOT NULL DEFAULT '', branch TEXT NOT NULL "
      "DEFAULT '', ended_at INTEGER NOT NULL DEFAULT 0, turns INTEGER NOT NULL DEFAULT 0, "
      "active_minutes INTEGER NOT NULL DEFAULT 0, indexed_at INTEGER NOT NULL DEFAULT 0);"
      "CREATE VIRTUAL TABLE messages USING fts5(session_id UNINDEXED, role UNINDEXED, body, "
      "tokenize='porter unicode61');"
      "INSERT INTO sessions (session_id, source, title) VALUES ('s1', 'codex', 'old one');"
      "INSERT INTO messages VALUES ('s1', 'You', 'first'), ('s2', 'You', 'other'), "
      "('s1', 'Assistant', 'second');"
      "PRAGMA user_version = 3;"));
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 8);
  Stmt st = db->prepare("SELECT title, project_path FROM sessions WHERE session_id = 's1'");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "old one");
  EXPECT_EQ(st.text(1), "");
  EXPECT_EQ(names_of(*db, "table").count("vectored"), 1u);
  // Turns stored before are still read in order, and rewriting them works.
  std::vector<Turn> turns = session_messages(*db, "s1");
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[1].body, "second");
  ASSERT_TRUE(put_messages(*db, "s1", {{"You", "new"}}, "fp"));
  EXPECT_EQ(session_messages(*db, "s1").size(), 1u);
  EXPECT_EQ(session_messages(*db, "s2").size(), 1u);
}

// A migration that fails part-way leaves the file exactly as it was.
TEST(OpenIndex, FailedMigrationChangesNothing) {
  testing::TempHome home;
  // A `noted` table without the columns its index needs makes the batch fail.
  ASSERT_TRUE(write_index_file(
      "CREATE TABLE sessions (session_id TEXT PRIMARY KEY, source TEXT NOT NULL, "
      "ended_at INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE noted (x);"
      "PRAGMA user_version = 3;"));
  EXPECT_FALSE(open_index());
  auto after = Db::open(*index_path(), SQLITE_OPEN_READWRITE, 1000);
  ASSERT_TRUE(after);
  EXPECT_EQ(scalar(*after, "PRAGMA user_version"), 3);
  EXPECT_EQ(names_of(*after, "table"), (std::set<std::string>{"sessions", "noted"}));
  EXPECT_TRUE(names_of(*after, "index").empty());
  EXPECT_EQ(scalar(*after, "SELECT COUNT(*) FROM pragma_table_info('sessions')"), 3);
}

TEST(OpenIndex, NewerVersionIsLeftAlone) {
  testing::TempHome home;
  ASSERT_TRUE(write_index_file("CREATE TABLE future (x); PRAGMA user_version = 9;"));
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 9);
  EXPECT_EQ(names_of(*db, "table"), std::set<std::string>{"future"});
  // Without the spans the reads still work, by scanning.
  EXPECT_TRUE(session_messages(*db, "none").empty());
}

// Files this program made before it kept the Codex digests and the change
// counter gain them at the same version, rows kept; another program's file of
// that version (no turn spans) is left as it is.
TEST(OpenIndex, EarlierFilesOfThisProgramGainItsLaterTables) {
  const std::set<std::string> added = {"codex_digest", "index_generation", "file_stamps",
                                       "secret_digests"};
  {
    testing::TempHome home;
    std::string old_schema = index_schema_sql();
    ASSERT_TRUE(write_index_file((old_schema +
                                  "INSERT INTO sessions (session_id, source) VALUES ('s1', 'codex');"
                                  "INSERT INTO vectors VALUES ('s1', 0, 0, 1, x'01');"
                                  "PRAGMA user_version = 8;")
                                     .c_str()));
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    EXPECT_TRUE(db->has_extension);
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 8);
    std::set<std::string> tables = names_of(*db, "table");
    for (const std::string& t : added) EXPECT_TRUE(tables.count(t)) << t;
    EXPECT_EQ(names_of(*db, "trigger").size(), 10u);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM vectors"), 1);
    EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 0);
    EXPECT_GT(scalar(*db, "SELECT file_id FROM index_generation"), 0);
    // The counter counts what takes something away, and only that.
    ASSERT_TRUE(db->exec("INSERT INTO vectors VALUES ('s1', 1, 0, 1, x'02')"));
    ASSERT_TRUE(put_session(*db, Session{"s1", "codex", "t", "", "", "", 5, 1, 0}));
    EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 0);
    ASSERT_TRUE(db->exec("INSERT OR REPLACE INTO vectors VALUES ('s1', 1, 0, 1, x'03')"));
    EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 1);
    ASSERT_TRUE(put_session(*db, Session{"s1", "codex", "t", "", "/moved", "", 5, 1, 0}));
    EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 2);
    ASSERT_TRUE(put_messages(*db, "s1", {{"You", "one"}}, "a"));
    EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 2);
    ASSERT_TRUE(put_messages(*db, "s1", {{"You", "two"}}, "b"));
    EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 3);
    // Opening again changes nothing.
    int64_t id = scalar(*db, "SELECT file_id FROM index_generation");
    db.reset();
    db = open_index();
    EXPECT_EQ(scalar(*db, "SELECT file_id FROM index_generation"), id);
  }
  {
    testing::TempHome home;
    ASSERT_TRUE(write_index_file(
        "CREATE TABLE sessions (session_id TEXT PRIMARY KEY, source TEXT NOT NULL);"
        "PRAGMA user_version = 8;"));
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->has_extension);
    EXPECT_EQ(names_of(*db, "table"), std::set<std::string>{"sessions"});
  }
}

// A file of an earlier build counted every update of a span as a removal;
// its trigger is replaced by one that leaves growth alone, under the same
// name, and the runs table is added.
TEST(OpenIndex, TheEarlierSpanTriggerIsReplaced) {
  testing::TempHome home;
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(
        "DROP TABLE turn_runs; DROP TRIGGER turn_spans_rewritten;"
        "CREATE TRIGGER turn_spans_rewritten AFTER UPDATE ON turn_spans BEGIN "
        "UPDATE index_generation SET removals = removals + 1 WHERE id = 1; END;"));
    ASSERT_TRUE(db->exec("UPDATE index_generation SET removals = 5"));
  }
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->has_extension);
  EXPECT_TRUE(names_of(*db, "table").count("turn_runs"));
  EXPECT_EQ(names_of(*db, "trigger").size(), 10u);
  EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 5);
  ASSERT_TRUE(put_messages(*db, "s", {{"You", "one"}}, "a"));
  ASSERT_TRUE(put_messages(*db, "t", {{"You", "other"}}, "a"));
  ASSERT_TRUE(put_messages(*db, "s", {{"You", "one"}, {"You", "two"}}, "b"));
  EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 5);
  ASSERT_TRUE(put_messages(*db, "s", {{"You", "two"}}, "c"));
  EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 6);
}

// What changed a conversation's vectors and what changed its turns or its
// row are recorded apart, so that a reader reads again only what changed. A
// file whose triggers recorded both in one list has them replaced and a new
// file id, since readers of that form would not look at the two; what that
// list holds is still read as touching both.
TEST(OpenIndex, ChangesToVectorsAndToTurnsAreRecordedApart) {
  testing::TempHome home;
  int64_t id = 0;
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(
        "DROP TRIGGER vectors_replaced;"
        "CREATE TRIGGER vectors_replaced BEFORE INSERT ON vectors "
        "WHEN EXISTS (SELECT 1 FROM vectors WHERE session_id = NEW.session_id AND "
        "ord = NEW.ord AND win = NEW.win) BEGIN "
        "UPDATE index_generation SET removals = removals + 1 WHERE id = 1; "
        "DELETE FROM removed_sessions WHERE session_id = NEW.session_id; "
        "INSERT INTO removed_sessions (session_id, removal) "
        "SELECT NEW.session_id, removals FROM index_generation WHERE id = 1; END;"
        "INSERT INTO removed_sessions (session_id, removal) VALUES ('old', 0);"));
    id = scalar(*db, "SELECT file_id FROM index_generation");
  }
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db && db->has_extension);
  EXPECT_NE(scalar(*db, "SELECT file_id FROM index_generation"), id);
  id = scalar(*db, "SELECT file_id FROM index_generation");
  ASSERT_TRUE(put_session(*db, Session{"m", "codex", "t", "", "/a", "", 5, 1, 0}));
  ASSERT_TRUE(db->exec("INSERT INTO vectors VALUES ('s1', 0, 0, 1, x'01');"
                       "INSERT INTO vectors VALUES ('s2', 0, 0, 1, x'01');"
                       "INSERT INTO vectors VALUES ('m', 0, 0, 1, x'01');"));
  ASSERT_TRUE(db->exec("INSERT OR REPLACE INTO vectors VALUES ('s1', 0, 0, 1, x'02')"));
  ASSERT_TRUE(db->exec("DELETE FROM vectors WHERE session_id = 's2'"));
  ASSERT_TRUE(put_session(*db, Session{"m", "codex", "t", "", "/b", "", 5, 1, 0}));
  EXPECT_EQ(scalar(*db, "SELECT removals FROM index_generation"), 3);
  using Ids = std::vector<std::string>;
  auto sorted = [](std::optional<Ids> ids) {
    if (ids) std::sort(ids->begin(), ids->end());
    return ids;
  };
  EXPECT_EQ(sorted(sessions_revectored_since(*db, -1)), (Ids{"old", "s1", "s2"}));
  EXPECT_EQ(sorted(sessions_revectored_since(*db, 1)), (Ids{"s2"}));
  EXPECT_EQ(sorted(sessions_rewritten_since(*db, -1)), (Ids{"m", "old"}));
  EXPECT_EQ(sorted(sessions_rewritten_since(*db, 0)), (Ids{"m"}));
  db.reset();
  db = open_index();
  EXPECT_EQ(scalar(*db, "SELECT file_id FROM index_generation"), id);
}

// Earlier builds stored a long Claude conversation cut to its tail, behind
// the cut's notice as its first turn. Such a file forgets those
// conversations' fingerprints once, so the next pass stores them whole; other
// conversations, and the same cases once the file is up to date, are kept.
TEST(OpenIndex, ClaudeConversationsStoredCutAreReadAgainOnce) {
  testing::TempHome home;
  const std::string notice = "[Earlier part of this conversation omitted for length.]";
  auto put = [](Db& db, const char* id, const char* source, const std::vector<Turn>& turns) {
    ASSERT_TRUE(put_session(db, Session{id, source, "t", "", "", "", 5, 1, 0}));
    ASSERT_TRUE(put_messages(db, id, turns, std::string(id) + ":fp"));
  };
  auto seen = [](Db& db) {
    std::set<std::string> out;
    Stmt st = db.prepare("SELECT session_id FROM seen");
    while (st.next()) out.insert(st.text(0));
    return out;
  };
  {
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("DROP TABLE whole_claude_texts"));
    put(*db, "cut", "claude-code", {{"Exchange", notice}, {"You", "late question"}});
    put(*db, "cut-cowork", "cowork", {{"Exchange", notice}, {"Assistant", "late answer"}});
    put(*db, "whole", "claude-code", {{"You", "first"}, {"Exchange", notice}});
    put(*db, "quoted", "claude-code", {{"Exchange", notice + " and more"}});
    put(*db, "other-source", "codex", {{"Exchange", notice}});
  }
  const std::set<std::string> kept = {"whole", "quoted", "other-source"};
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_TRUE(db->has_extension);
  EXPECT_EQ(seen(*db), kept);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM whole_claude_texts"), 1);  // a merge is due
  tidy_full_text_once_due(*db);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM whole_claude_texts"), 0);
  ASSERT_TRUE(mark_seen(*db, "cut", "cut:fp"));
  db.reset();
  db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(seen(*db).count("cut"), 1u);
}

// The merge that follows storing whole what earlier builds kept cut leaves
// one full-text segment and the same answers, and runs only when due.
TEST(OpenIndex, TheFullTextIndexIsMergedOnceWhenDue) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM whole_claude_texts"), 0);  // nothing cut here
  // A conversation per transaction, then each stored anew: a segment each,
  // and marks deleting the first forms.
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 12; i++) {
      std::string id = "s" + std::to_string(i);
      ASSERT_TRUE(put_messages(*db, id,
                               {{"You", "the login timeout " + std::to_string(round)},
                                {"Assistant", "word" + std::to_string(i) + " the billing"}},
                               id + std::to_string(round)));
    }
  }
  const char* segments = "SELECT COUNT(DISTINCT segid) FROM messages_idx";
  const char* hits = "SELECT COUNT(*) FROM messages WHERE messages MATCH 'the'";
  const char* rows_of_1 = "SELECT COUNT(*) FROM messages WHERE messages MATCH 'timeout AND 1'";
  int64_t before = scalar(*db, segments);
  ASSERT_GT(before, 1);
  EXPECT_EQ(scalar(*db, hits), 24);
  tidy_full_text_once_due(*db);  // not due: nothing merged
  EXPECT_EQ(scalar(*db, segments), before);

  ASSERT_TRUE(db->exec("INSERT INTO whole_claude_texts (id) VALUES (1)"));
  tidy_full_text_once_due(*db);
  EXPECT_EQ(scalar(*db, segments), 1);
  EXPECT_EQ(scalar(*db, hits), 24);
  EXPECT_EQ(scalar(*db, rows_of_1), 12);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM whole_claude_texts"), 0);
}

TEST(OpenIndex, NoIndexCases) {
  {
    testing::TempHome home;
    std::string dir = *data_dir();
    ASSERT_TRUE(make_dirs(dir, 0700));
    home.write(".local/share/app.vorn.desktop/index.sqlite", std::string(8192, 'x'));
    EXPECT_FALSE(open_index());
  }
  {
    testing::TempHome home;
    home.write(".local/share/app.vorn.desktop/index.sqlite", "SQLite format 3");
    EXPECT_FALSE(open_index());
  }
  {
    testing::TempHome home;
    home.write(".local/share", "a file where the data home should be");
    EXPECT_FALSE(open_index());
  }
  {
    testing::TempHome home;
    unsetenv("HOME");
    EXPECT_FALSE(open_index());
  }
  if (geteuid() != 0) {  // root ignores permission bits
    testing::TempHome home;
    ASSERT_TRUE(make_dirs(home.at(".local/share"), 0700));
    chmod(home.at(".local/share").c_str(), 0500);
    EXPECT_FALSE(open_index());
  }
}

// A log that grew past the limit while another program read the index (and
// so could not be started over) is cut back to the limit by the first writer
// that starts it over once the reader is gone, and not kept at its largest.
TEST(OpenIndex, ALogGrownWhileAReaderHeldItIsCutBackWhenStartedOver) {
  testing::TempHome home;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE scratch (x BLOB)"));
  struct stat st {};
  std::string wal = *index_path() + "-wal";
  {
    testing::HeldReader reader(*index_path());
    ASSERT_TRUE(reader.holding()) << "no reader (is /usr/bin/python3 there?)";
    for (int i = 0; i < 25; i++)
      ASSERT_TRUE(
          db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 750) "
                   "INSERT INTO scratch SELECT randomblob(4000) FROM n"));
    ASSERT_EQ(stat(wal.c_str(), &st), 0);
    ASSERT_GT(st.st_size, kWalLimitBytes);
    ASSERT_TRUE(reader.release());
    // The first commit's checkpoint copies the log; the next writer starts it
    // over.
    ASSERT_TRUE(db->exec("INSERT INTO scratch VALUES (1)"));
    ASSERT_TRUE(db->exec("INSERT INTO scratch VALUES (2)"));
    ASSERT_EQ(stat(wal.c_str(), &st), 0);
    EXPECT_LE(st.st_size, kWalLimitBytes);
  }
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM scratch"), 25 * 750 + 2);
}

// Two processes write the same file at once; WAL and the busy timeout make
// each wait for the other rather than fail, and no row goes missing.
TEST(OpenIndex, TwoProcessesWriteAtOnce) {
  testing::TempHome home;
  ASSERT_TRUE(open_index());
  constexpr int kPerChild = 150;
  pid_t kids[2];
  for (int k = 0; k < 2; k++) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      std::optional<Db> db = open_index();
      if (!db) _exit(2);
      for (int i = 0; i < kPerChild; i++) {
        std::string id = "p" + std::to_string(k) + "-" + std::to_string(i);
        Session s{id, "codex", "t", "", "", "", i, 2, 0};
        if (!put_session(*db, s)) _exit(3);
        if (!put_messages(*db, id, {{"You", "hello " + id}, {"Assistant", "reply"}}, id)) _exit(4);
      }
      _exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    waitpid(kid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::optional<Db> db = open_index();
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sessions"), 2 * kPerChild);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM messages"), 4 * kPerChild);
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM seen"), 2 * kPerChild);
  EXPECT_EQ(session_messages(*db, "p1-77").size(), 2u);
}

}  // namespace
}  // namespace vorn
