/*
 * Checks how recent work is gathered: sessions from the index whose sources have no reader of
 * their own, Claude transcripts under the temporary home, and Cursor workspace entries, merged
 * newest first. It also checks that each part is capped at twelve and that lookup by session id is
 * exact. Every test starts with its own home and a freshly opened index.
 */
#include "capture/indexing/recent_work.h"

#include <gtest/gtest.h>

#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/support/agent_fixtures.h"

namespace vorn {
namespace {

using fixtures::claude_file;
using fixtures::claude_user;
using fixtures::jl;

class RecentWorkTest : public ::testing::Test {
 protected:
  // Each test gets a freshly opened index; later calls dereference db_, so a failed open stops the
  // test here.
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  // Only the id, source and end time vary, so tests can steer filtering and ordering with just
  // these three.
  void add_session(const std::string& id, const std::string& source, int64_t ended_at) {
    ASSERT_TRUE(put_session(
        *db_, Session{id, source, "title " + id, source, "/p/" + id, "b", ended_at, 4, 3}));
  }
  testing::TempHome home_;
  // Members are destroyed in reverse order, so db_ closes before home_ is torn down.
  std::optional<Db> db_;
};

TEST_F(RecentWorkTest, IndexSessionsOfSourcesWithoutAReader) {
  add_session("g1", "gemini", 3000);
  add_session("cc", "claude-code", 4000);
  add_session("cw", "cowork", 5000);
  add_session("cu", "cursor", 6000);
  add_session("x1", "codex", 2000);
  std::vector<RecentSession> rows = recent_sessions(*db_, 12);
  // The claude-code, cowork and cursor rows are left out, and the rest come newest first: g1 at
  // 3000 before x1 at 2000.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].session_id, "g1");
  EXPECT_EQ(rows[1].session_id, "x1");
  EXPECT_EQ(recent_sessions(*db_, 1).size(), 1u);

  WorkItem item = session_work_item(rows[0]);
  // The row's "/p/g1" path and "b" do not show up in the item.
  EXPECT_EQ(item, (WorkItem{"g1", "", "", "title g1", "", "", "gemini", 3000, 4, 0}));
}

TEST_F(RecentWorkTest, MergedNewestFirstWithClaudeBeforeCursorOnEqualTimes) {
  // All three end at the same moment.
  claude_file(
      home_, "claude-s",
      jl({{"type", "ai-title"}, {"aiTitle", "C"}}) + jl(claude_user("q", "2026-01-01T10:00:00Z")));
  int64_t t = 1767261600000;  // 2026-01-01T10:00:00Z
  std::string ws = ".config/Cursor/User/workspaceStorage/w";
  Db wdb = fixtures::make_state_db(home_.at(ws + "/state.vscdb"));
  fixtures::put_item(wdb, "composer.composerData",
                     json_dump(json{{"allComposers", json::array({{{"composerId", "cursor-s"},
                                                                   {"name", "K"},
                                                                   {"createdAt", t},
                                                                   {"lastUpdatedAt", t}}})}}));
  add_session("gem", "gemini", t);
  add_session("newest", "chatgpt", t + 1);

  std::vector<WorkItem> items = recent_work_items();
  std::vector<std::string> ids;
  for (const WorkItem& i : items) ids.push_back(i.session_id);
  // chatgpt at t+1 leads; at the shared time t, Claude comes before Cursor and both come before
  // the indexed gemini row.
  EXPECT_EQ(ids, (std::vector<std::string>{"newest", "claude-s", "cursor-s", "gem"}));

  EXPECT_EQ(find_recent_work("cursor-s")->source, "cursor");
  // Lookup matches the id exactly, case included.
  EXPECT_EQ(find_recent_work("CURSOR-S"), std::nullopt);
  EXPECT_EQ(find_recent_work("nothing"), std::nullopt);
}

TEST_F(RecentWorkTest, AtMostTwelveFromEachPart) {
  for (int i = 0; i < 15; i++) add_session("g" + std::to_string(i), "gemini", 1000 + i);
  for (int i = 0; i < 15; i++)
    claude_file(home_, "c" + std::to_string(i), jl({{"type", "ai-title"}, {"aiTitle", "t"}}));
  std::vector<WorkItem> items = recent_work_items();
  // Fifteen from each part, capped at twelve each, gives 24.
  EXPECT_EQ(items.size(), 24u);
  EXPECT_EQ(find_recent_work("g0"), std::nullopt);  // the oldest fell off
  EXPECT_TRUE(find_recent_work("g14"));
}

}  // namespace
}  // namespace vorn
