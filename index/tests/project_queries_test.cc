#include "index/project_queries.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

class QueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  void add(const std::string& id, const std::string& path, const std::string& title, int64_t ended,
           uint32_t turns, const std::string& source = "claude-code") {
    ASSERT_TRUE(put_session(*db_, Session{id, source, title, "name-" + path, path, "", ended, turns, 3}));
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

TEST(Sandbox, Table) {
  EXPECT_TRUE(is_sandbox_cwd("/sessions/abc"));
  EXPECT_TRUE(is_sandbox_cwd("/sessions/"));
  EXPECT_FALSE(is_sandbox_cwd("/sessions/abc/def"));
  EXPECT_FALSE(is_sandbox_cwd("/sessions"));
  EXPECT_FALSE(is_sandbox_cwd("/home/sessions/abc"));
}

TEST_F(QueriesTest, ProjectStatsDropsSandboxesAndEmptyPaths) {
  add("1", "/sessions/sandbox", "t", 5, 100);
  add("2", "/sessions/sandbox/app", "t", 6, 50);
  add("3", "", "t", 7, 500);
  add("4", "/work/app", "t", 8, 10);
  add("5", "/work/app", "t", 2, 5);
  std::vector<ProjectStat> stats = project_stats(*db_, 200);
  ASSERT_EQ(stats.size(), 2u);
  EXPECT_EQ(stats[0].project_path, "/sessions/sandbox/app");
  EXPECT_EQ(stats[1].project_path, "/work/app");
  EXPECT_EQ(stats[1].conversations, 2);
  EXPECT_EQ(stats[1].turns, 15);
  EXPECT_EQ(stats[1].minutes, 6);
  EXPECT_EQ(stats[1].first, 2);
  EXPECT_EQ(stats[1].last, 8);
  // The limit counts the sandbox row before it is dropped.
  EXPECT_EQ(project_stats(*db_, 1).size(), 0u);
}

TEST_F(QueriesTest, TitlesAndSources) {
  for (int i = 0; i < 15; i++) add("t" + std::to_string(i), "/p", "title " + std::to_string(i), i, 1);
  add("dup", "/p", "title 0", 100, 1, "codex");
  add("blank", "/p", "", 200, 1, "cursor");
  std::vector<std::string> titles = project_titles(*db_, "/p");
  ASSERT_EQ(titles.size(), 12u);
  EXPECT_EQ(titles[0], "title 0");  // its later session counts
  EXPECT_EQ(titles[1], "title 14");
  EXPECT_EQ(project_sources(*db_, "/p"), (std::vector<std::string>{"claude-code", "codex", "cursor"}));
}

TEST_F(QueriesTest, OwnLinesAreCapped) {
  add("s", "/p", "t", 1, 5000);
  std::vector<Turn> turns;
  for (int i = 0; i < 5000; i++) turns.push_back({"You", "line " + std::to_string(i)});
  turns.push_back({"Assistant", "not mine"});
  ASSERT_TRUE(put_messages(*db_, "s", turns, "f"));
  EXPECT_EQ(own_lines(*db_).size(), 4000u);
  std::vector<std::string> labelled = labelled_own_lines(*db_, 2);
  ASSERT_EQ(labelled.size(), 2u);
  EXPECT_TRUE(labelled[0].starts_with("name-/p:\nline ")) << labelled[0];
}

TEST_F(QueriesTest, OwnLinesByProjectFallBackToTheSource) {
  ASSERT_TRUE(put_session(*db_, Session{"old", "codex", "t", "shop", "/w/shop", "", 1, 2, 0}));
  ASSERT_TRUE(put_session(*db_, Session{"new", "chatgpt", "t", "", "", "", 9, 2, 0}));
  ASSERT_TRUE(put_messages(*db_, "old", {{"You", "in shop"}, {"Assistant", "reply"}}, "f1"));
  ASSERT_TRUE(put_messages(*db_, "new", {{"you", "lower-case role"}, {"You", "in chat"}}, "f2"));
  std::vector<GroupedLine> lines = own_lines_by_project(*db_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].group, "chatgpt");
  EXPECT_EQ(lines[0].body, "in chat");
  EXPECT_EQ(lines[1].group, "shop");
  EXPECT_EQ(lines[1].body, "in shop");
}

// The person's lines read through the turn spans are the statement's own:
// the same lines in the same order, conversations ending at the same time
// included, with the cap falling inside one; after turns written by a
// program that keeps no spans the statement itself answers.
TEST_F(QueriesTest, OwnLinesThroughSpansEqualTheStatement) {
  // `spans`: whether the spans serve the read (the statement, reading every
  // row, is for an index whose spans do not hold every row).
  auto same = [&](const char* step, bool spans = true) {
    EXPECT_EQ(own_lines_by_spans(*db_).has_value(), spans) << step;
    std::vector<OwnLine> fast = own_lines(*db_), literal = own_lines_literal(*db_);
    ASSERT_EQ(fast.size(), literal.size()) << step;
    for (size_t i = 0; i < fast.size(); i++) {
      EXPECT_EQ(fast[i].session_id, literal[i].session_id) << step << " " << i;
      EXPECT_EQ(fast[i].body, literal[i].body) << step << " " << i;
    }
    std::vector<GroupedLine> g = own_lines_by_project(*db_), gl = own_lines_by_project_literal(*db_);
    ASSERT_EQ(g.size(), gl.size()) << step;
    for (size_t i = 0; i < g.size(); i++) {
      EXPECT_EQ(g[i].group, gl[i].group) << step << " " << i;
      EXPECT_EQ(g[i].body, gl[i].body) << step << " " << i;
    }
  };
  // 300 conversations, many ending at the same moment, written out of order
  // so that rowids and end times disagree; some without a `sessions` row.
  for (int c = 0; c < 300; c++) {
    std::string id = "c" + std::to_string((c * 37) % 300);
    std::vector<Turn> turns;
    for (int t = 0; t < 1 + c % 49; t++)
      turns.push_back({t % 3 == 2 ? "Assistant" : "You", id + " says " + std::to_string(t)});
    ASSERT_TRUE(put_messages(*db_, id, turns, "f"));
    if (c % 11 != 3) {
      ASSERT_TRUE(put_session(*db_, Session{id, c % 2 ? "codex" : "cursor", "t",
                                            c % 5 ? "proj" + std::to_string(c % 4) : "", "/p", "",
                                            (c * 7) % 40, static_cast<uint32_t>(turns.size()), 1}));
    }
  }
  same("many ties");
  // A conversation rewritten (new rowids, higher than the rest).
  ASSERT_TRUE(put_messages(*db_, "c5", {{"You", "rewritten"}, {"You", "twice"}}, "g"));
  same("rewritten");
  // Conversations that grew, their new turns between each other's: runs of
  // two conversations ending at the same moment interleave.
  for (int round = 0; round < 3; round++) {
    for (const char* id : {"c10", "c50", "c90"}) {
      std::vector<Turn> turns = session_messages(*db_, id);
      turns.push_back({"You", std::string(id) + " grew " + std::to_string(round)});
      ASSERT_TRUE(put_messages(*db_, id, turns, "grown"));
    }
  }
  {
    Stmt runs = db_->prepare("SELECT COUNT(*) FROM turn_runs");
    ASSERT_TRUE(runs.next());
    ASSERT_GT(runs.int64(0), 0);
  }
  same("grown");
  // Turns written by a program that keeps no spans.
  ASSERT_TRUE(db_->exec("INSERT INTO messages (session_id, role, body) VALUES ('c9', 'You', 'stray')"));
  same("stray row", false);
  ASSERT_TRUE(db_->exec("DELETE FROM messages WHERE body = 'stray'"));
  ASSERT_TRUE(db_->exec(
      "DELETE FROM messages WHERE rowid = (SELECT first_row FROM turn_spans WHERE session_id = 'c7')"));
  same("row taken out of a span", false);
}

TEST_F(QueriesTest, HandoversJoinTheirSessions) {
  add("s", "/p", "the title", 1, 1);
  record_handover(*db_, "s", 100);
  record_handover(*db_, "gone", 200);
  std::vector<HandoverRow> rows = recent_handovers(*db_, 50);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].session_id, "gone");
  EXPECT_EQ(rows[0].title, "");
  EXPECT_EQ(rows[1].title, "the title");
  EXPECT_EQ(rows[1].source, "claude-code");
}

// Every conversation counts once under its source, however many there are:
// nothing caps the count at what a list of recent work holds.
TEST_F(QueriesTest, SourceCountsCoverTheWholeIndex) {
  EXPECT_TRUE(source_counts(*db_).empty());
  for (int i = 0; i < 260; i++) add("cc" + std::to_string(i), "/p", "t", i, 2);
  for (int i = 0; i < 101; i++) add("cx" + std::to_string(i), "/p", "t", i, 2, "codex");
  add("cu", "/q", "t", 1, 2, "cursor");
  add("gp", "", "t", 1, 2, "chatgpt");
  std::vector<SourceCount> counts = source_counts(*db_);
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts[0].source, "claude-code");
  EXPECT_EQ(counts[0].conversations, 260);
  EXPECT_EQ(counts[1].source, "codex");
  EXPECT_EQ(counts[1].conversations, 101);
  // Equal counts in source order.
  EXPECT_EQ(counts[2].source, "chatgpt");
  EXPECT_EQ(counts[3].source, "cursor");
  EXPECT_EQ(counts[3].conversations, 1);
}

TEST_F(QueriesTest, CountsFollowWritesAndRewrites) {
  EXPECT_EQ(index_counts(*db_).sessions, 0);
  EXPECT_EQ(index_counts(*db_).messages, 0);
  add("a", "/p", "t", 1, 3);
  add("b", "/p", "t", 2, 1);
  ASSERT_TRUE(put_messages(*db_, "a", {{"You", "one"}, {"Assistant", "two"}, {"You", "  "}}, "f"));
  ASSERT_TRUE(put_messages(*db_, "b", {{"You", "three"}}, "f"));
  EXPECT_EQ(index_counts(*db_).messages, 3);
  ASSERT_TRUE(put_messages(*db_, "a", {{"You", "one again"}}, "g"));
  IndexCounts c = index_counts(*db_);
  EXPECT_EQ(c.sessions, 2);
  EXPECT_EQ(c.messages, 2);
  Stmt st = db_->prepare("SELECT COUNT(*) FROM messages");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), c.messages);
}

// The total the full-text table keeps is the number of its rows after every
// kind of change, also one made with plain SQL, rolled back, or still open
// in a transaction of this connection.
TEST_F(QueriesTest, MessageTotalIsTheRowCountAfterEveryChange) {
  auto rows = [&] {
    Stmt st = db_->prepare("SELECT COUNT(*) FROM messages");
    return st.next() ? st.int64(0) : -1;
  };
  struct Step {
    const char* what;
    const char* sql;
  };
  const Step steps[] = {
      {"inserted", "INSERT INTO messages (session_id, role, body) VALUES ('x', 'You', 'a b c')"},
      {"more inserted", "INSERT INTO messages (session_id, role, body) SELECT 'y', 'You', 'd' "
                        "FROM (SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3)"},
      {"one deleted", "DELETE FROM messages WHERE session_id = 'x'"},
      {"rolled back", "BEGIN; DELETE FROM messages; ROLLBACK"},
      {"updated", "UPDATE messages SET body = 'e f' WHERE session_id = 'y'"},
      {"optimized", "INSERT INTO messages (messages) VALUES ('optimize')"},
      {"all deleted", "DELETE FROM messages"},
      {"after emptying", "INSERT INTO messages (session_id, role, body) VALUES ('z', 'You', 'g')"},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(db_->exec(s.sql)) << s.what;
    EXPECT_EQ(index_counts(*db_).messages, rows()) << s.what;
  }
  ASSERT_TRUE(db_->exec("BEGIN"));
  ASSERT_TRUE(db_->exec("INSERT INTO messages (session_id, role, body) VALUES ('w', 'You', 'h')"));
  EXPECT_EQ(index_counts(*db_).messages, rows());
  ASSERT_TRUE(db_->exec("COMMIT"));
  EXPECT_EQ(index_counts(*db_).messages, 2);
}

TEST(Queries, UnreadableIndexGivesZeros) {
  Db closed;
  IndexCounts c = index_counts(closed);
  EXPECT_EQ(c.sessions, 0);
  EXPECT_EQ(c.messages, 0);
  EXPECT_TRUE(project_stats(closed, 10).empty());
}

}  // namespace
}  // namespace vorn
