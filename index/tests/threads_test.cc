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

// The mark is compared with the new conversation's first turn, whenever the
// pass that finds it runs: at the mark or up to 20 minutes after it joins;
// one that began before the handover, or 20 minutes or more after it, or
// whose first turn is not known, does not.
TEST_F(ThreadsTest, ClaimByTheConversationsFirstTurn) {
  constexpr int64_t kMinute = 60000;
  struct Case {
    std::string name;
    int64_t mark_age;     // how long ago the handover was marked
    int64_t first_after;  // the new conversation's first turn, after the mark
    bool joins;
  };
  const std::vector<Case> cases = {
      {"nineteen minutes after", 60 * kMinute, 19 * kMinute, true},
      {"at the mark", kMinute, 0, true},
      {"marked two days ago, began just after", 2 * 24 * 60 * kMinute, kMinute, true},
      {"twenty-one minutes after", 60 * kMinute, 21 * kMinute, false},
      {"began a minute before", kMinute, -kMinute, false},
      {"began two days before", kMinute, -2 * 24 * 60 * kMinute, false},
  };
  for (const Case& c : cases) {
    std::string folder = "/p/" + c.name;
    std::string t = handover("handed " + c.name, folder);
    age(t, c.mark_age);
    int64_t mark = awaiting(t);
    std::string id = "new " + c.name;
    std::optional<std::string> got =
        claim_awaiting_thread(*db_, id, "codex", folder, mark + c.first_after);
    EXPECT_EQ(got.has_value(), c.joins) << c.name;
    EXPECT_EQ(thread_of_session(*db_, id).has_value(), c.joins) << c.name;
    EXPECT_EQ(awaiting(t), c.joins ? 0 : mark) << c.name;
  }
  std::string t = handover("handed unknown", "/p/unknown");
  EXPECT_EQ(claim_awaiting_thread(*db_, "new unknown", "codex", "/p/unknown", 0), std::nullopt);
  EXPECT_GT(awaiting(t), 0);
}

TEST_F(ThreadsTest, NewestMarkBeforeTheFirstTurnWinsAndMembersStay) {
  std::string older = handover("a", "/p");
  age(older, 120000);
  std::string newer = handover("b", "/p");
  int64_t older_mark = awaiting(older), newer_mark = awaiting(newer);
  EXPECT_EQ(claim_awaiting_thread(*db_, "c", "codex", "/p", newer_mark + 1000), newer);
  EXPECT_EQ(awaiting(older), older_mark);
  // Begun between the two marks: only the older handover can be its origin.
  set_awaiting(*db_, newer);
  newer_mark = awaiting(newer);
  EXPECT_EQ(claim_awaiting_thread(*db_, "between", "codex", "/p", older_mark + 1000), older);
  EXPECT_EQ(awaiting(newer), newer_mark);
  // A session already in a thread is never moved.
  EXPECT_EQ(claim_awaiting_thread(*db_, "c", "codex", "/p", newer_mark + 1000), std::nullopt);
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
  while_another_writes(
      [&] { claimed = claim_awaiting_thread(*db_, "new", "codex", "/p", now_ms()); });
  EXPECT_EQ(claimed, t);
  EXPECT_EQ(thread_of_session(*db_, "new"), t);
  EXPECT_EQ(awaiting(*t), 0);
}

}  // namespace
}  // namespace vorn
