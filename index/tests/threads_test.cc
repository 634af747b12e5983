#include "index/threads.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/support/another_writer.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  int64_t awaiting(const std::string& thread) {
    Stmt st = db_->prepare("SELECT awaiting FROM threads WHERE thread_id = ?1");
    st.bind(1, thread);
    return st.next() ? st.int64(0) : -1;
  }
  void age(const std::string& thread, int64_t ms_ago) {
    Stmt st = db_->prepare("UPDATE threads SET awaiting = ?1 WHERE thread_id = ?2");
    st.bind(1, now_ms() - ms_ago).bind(2, thread);
    ASSERT_TRUE(st.run());
  }
  std::string handover(const std::string& session, const std::string& folder) {
    put_session(*db_, Session{session, "claude-code", "t", "p", folder, "", 1, 1, 0});
    std::optional<std::string> t = ensure_thread(*db_, session, "t", "");
    EXPECT_TRUE(t);
    set_awaiting(*db_, *t);
    return *t;
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

TEST_F(ThreadsTest, SecondHandoverReusesTheThread) {
  std::string t1 = handover("s", "/p");
  EXPECT_EQ(t1.size(), 32u);
  age(t1, 60000);
  int64_t before = awaiting(t1);
  std::string t2 = handover("s", "/p");
  EXPECT_EQ(t1, t2);
  EXPECT_GT(awaiting(t1), before);
  Stmt st = db_->prepare("SELECT COUNT(*) FROM threads");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 1);
}

TEST_F(ThreadsTest, NoProjectNeverAwaits) {
  std::string t = handover("s", "");
  EXPECT_EQ(awaiting(t), 0);
  // The fallback project is used when the session has no folder.
  std::optional<std::string> t2 = ensure_thread(*db_, "unknown", "title", "/fallback");
  ASSERT_TRUE(t2);
  set_awaiting(*db_, *t2);
  EXPECT_GT(awaiting(*t2), 0);
}

TEST_F(ThreadsTest, ClaimWithinTwentyMinutes) {
  std::string t = handover("s", "/p");
  age(t, 19 * 60000);
  EXPECT_EQ(claim_awaiting_thread(*db_, "new", "codex", "/p"), t);
  EXPECT_EQ(awaiting(t), 0);
  EXPECT_EQ(thread_of_session(*db_, "new"), t);

  std::string t2 = handover("s2", "/q");
  age(t2, 21 * 60000);
  EXPECT_EQ(claim_awaiting_thread(*db_, "late", "codex", "/q"), std::nullopt);
  EXPECT_GT(awaiting(t2), 0);
}

TEST_F(ThreadsTest, NewestMarkWinsAndMembersStay) {
  std::string older = handover("a", "/p");
  age(older, 120000);
  std::string newer = handover("b", "/p");
  EXPECT_EQ(claim_awaiting_thread(*db_, "c", "codex", "/p"), newer);
  EXPECT_GT(awaiting(older), 0);
  // A session already in a thread is never moved.
  EXPECT_EQ(claim_awaiting_thread(*db_, "c", "codex", "/p"), std::nullopt);
  EXPECT_EQ(thread_of_session(*db_, "c"), newer);
  EXPECT_TRUE(join_thread(*db_, newer, "c", "codex"));
}

// A handover or a claim made while another connection writes (an indexing
// pass, the other program) waits for it, as every write does, instead of
// losing the mark or the membership.
TEST_F(ThreadsTest, MarkAndClaimWaitForAnotherWriter) {
  using testing::while_another_writes;
  put_session(*db_, Session{"s", "claude-code", "t", "p", "/p", "", 1, 1, 0});
  std::optional<std::string> t = ensure_thread(*db_, "s", "t", "");
  ASSERT_TRUE(t);
  while_another_writes([&] { set_awaiting(*db_, *t); });
  EXPECT_GT(awaiting(*t), 0);
  std::optional<std::string> claimed;
  while_another_writes([&] { claimed = claim_awaiting_thread(*db_, "new", "codex", "/p"); });
  EXPECT_EQ(claimed, t);
  EXPECT_EQ(thread_of_session(*db_, "new"), t);
  EXPECT_EQ(awaiting(*t), 0);
}

}  // namespace
}  // namespace vorn
