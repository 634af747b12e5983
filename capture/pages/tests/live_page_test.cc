#include "capture/pages/live_page.h"

#include <gtest/gtest.h>

#include "capture/pages/page_keys.h"
#include "index/fingerprints.h"
#include "index/index_db.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

TEST(SplitParagraphs, Table) {
  struct Case {
    const char* block;
    std::optional<Turn> want;
  } cases[] = {
      {"You:\nhello", Turn{"You", "hello"}},
      {"You:\n", std::nullopt},
      {"You:\n  \n\t", std::nullopt},
      {"no colon line break here", std::nullopt},
      {"You: hello", std::nullopt},
      {" Assistant :\nkept as is ", Turn{" Assistant ", "kept as is "}},
      // A paragraph of a reply ending in a colon reads as a turn of its own.
      {"Here are the steps:\n1. mix", Turn{"Here are the steps", "1. mix"}},
      {"Exchange:\na:\nb", Turn{"Exchange", "a:\nb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_paragraphs(c.block), c.want) << c.block;
}

TEST(ParseConversation, NeedsFourTexts) {
  std::optional<Conversation> c =
      parse_conversation(R"({"source":"claude-web","title":"T","url":"https://claude.ai/chat/x","text":"You:\nhi","extra":1})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->source, "claude-web");
  EXPECT_EQ(c->text, "You:\nhi");
  for (const char* bad : {
           R"({"source":"claude-web","title":"T","url":"u"})",
           R"({"source":"claude-web","title":null,"url":"u","text":"t"})",
           R"({"source":"claude-web","title":"T","url":5,"text":"t"})",
           R"(["claude-web","T","u","t"])",
           "not json",
       })
    EXPECT_FALSE(parse_conversation(bad)) << bad;
}

TEST(PageKeys, IdsAndTitles) {
  EXPECT_EQ(page_session_id("https://chatgpt.com/c/6650f0c2-1234?model=x_y"), "httpschatgptcomc6650f0c2-1234modelxy");
  EXPECT_EQ(page_session_id("://ü/…/?#"), "");
  EXPECT_EQ(page_title("  Plan the trip - ChatGPT - extra"), "Plan the trip");
  EXPECT_EQ(page_title("\u00A0Plain title\u3000"), "Plain title");
  EXPECT_EQ(page_title("a-b - c"), "a-b");
}

class LivePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_index();
    ASSERT_TRUE(db_);
  }
  testing::TempHome home_;
  std::optional<Db> db_;
};

const char* kUrl = "https://claude.ai/chat/0d9e8f7a-1111-4222-8333-444455556666";
const char* kId = "httpsclaudeaichat0d9e8f7a-1111-4222-8333-444455556666";

TEST_F(LivePageTest, StoresMergesAndSkipsUnchangedText) {
  Conversation page{"claude-web", " Trip to Lisbon - Claude ", kUrl, "You:\nPlan a trip\n\nAssistant:\nDay one"};
  EXPECT_EQ(store_live_page(*db_, page), LivePageResult::kStored);
  EXPECT_EQ(session_messages(*db_, kId), (std::vector<Turn>{{"You", "Plan a trip"}, {"Assistant", "Day one"}}));
  EXPECT_TRUE(is_seen(*db_, kId, "live:36"));
  Stmt st = db_->prepare("SELECT source, title, project, project_path, turns, ended_at FROM sessions WHERE session_id = ?1");
  st.bind(1, kId);
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "claude-web");
  EXPECT_EQ(st.text(1), "Trip to Lisbon");
  EXPECT_EQ(st.text(2), "claude-web");
  EXPECT_EQ(st.text(3), "");
  EXPECT_EQ(st.int64(4), 2);
  EXPECT_GT(st.int64(5), 0);

  // The same text again rewrites no turn.
  std::vector<int64_t> rowids = session_rowids(*db_, kId);
  EXPECT_EQ(store_live_page(*db_, page), LivePageResult::kStored);
  EXPECT_EQ(session_rowids(*db_, kId), rowids);

  // A later send showing only the end of the conversation is merged, not duplicated.
  Conversation later{"claude-web", "Trip to Lisbon", kUrl, "Assistant:\nDay one\n\nYou:\nAnd day two?"};
  EXPECT_EQ(store_live_page(*db_, later), LivePageResult::kStored);
  EXPECT_EQ(session_messages(*db_, kId),
            (std::vector<Turn>{{"You", "Plan a trip"}, {"Assistant", "Day one"}, {"You", "And day two?"}}));
  Stmt turns = db_->prepare("SELECT turns FROM sessions WHERE session_id = ?1");
  turns.bind(1, kId);
  ASSERT_TRUE(turns.next());
  EXPECT_EQ(turns.int64(0), 3);
}

TEST_F(LivePageTest, NothingStoredWithoutTurnsOrId) {
  EXPECT_EQ(store_live_page(*db_, {"claude-web", "t", kUrl, "You:\n\n\nAssistant:\n"}), LivePageResult::kNoTurns);
  EXPECT_EQ(store_live_page(*db_, {"claude-web", "t", kUrl, ""}), LivePageResult::kNoTurns);
  EXPECT_EQ(store_live_page(*db_, {"claude-web", "t", "://…/ü?", "You:\nhi"}), LivePageResult::kNoId);
  EXPECT_EQ(store_live_page(*db_, {"claude-web", "t", "", "You:\nhi"}), LivePageResult::kNoId);
  Stmt st = db_->prepare("SELECT COUNT(*) FROM sessions");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), 0);
}

TEST_F(LivePageTest, AnotherSourcesConversationIsNeverOverwritten) {
  ASSERT_TRUE(put_session(*db_, {kId, "chatgpt", "Imported", "chatgpt", "", "", 5, 1, 0}));
  ASSERT_TRUE(put_messages(*db_, kId, {{"You", "original"}}, "export:5:1"));
  EXPECT_EQ(store_live_page(*db_, {"claude-web", "t", kUrl, "You:\nreplacement"}), LivePageResult::kOtherSource);
  EXPECT_EQ(session_messages(*db_, kId), (std::vector<Turn>{{"You", "original"}}));
  EXPECT_EQ(session_source(*db_, kId), "chatgpt");
  EXPECT_TRUE(is_seen(*db_, kId, "export:5:1"));
}

TEST_F(LivePageTest, OpensItsOwnConnection) {
  store_live_page(Conversation{"gemini", "Gemini", "https://gemini.google.com/app/abcdef0123456789", "You:\nhello"});
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  EXPECT_EQ(session_messages(*db, "httpsgeminigooglecomappabcdef0123456789"), (std::vector<Turn>{{"You", "hello"}}));
}

}  // namespace
}  // namespace vorn
