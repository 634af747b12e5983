// Resources in-process: the thread list, thread loading and documents.
#include "mcp/resources.h"

#include <gtest/gtest.h>

#include "mcp/tests/index_fixture.h"

namespace vorn {
namespace {

using testing::IndexFixture;

TEST(AssistantsPhrase, NamesEachAssistantOnce) {
  struct Case {
    std::vector<std::string> sources;
    const char* phrase;
  };
  for (const Case& c : {
           Case{{}, "one assistant"},
           Case{{"claude-code"}, "Claude Code"},
           Case{{"claude-code", "claude-code"}, "Claude Code"},
           Case{{"claude-code", "codex"}, "Claude Code and Codex"},
           Case{{"codex", "claude-code", "codex"}, "Codex and Claude Code"},
           Case{{"claude-code", "codex", "cursor"}, "3 assistants"},
           Case{{"mystery"}, "another assistant"},
           Case{{"mystery", "other-mystery"}, "another assistant"},
           Case{{"codex", "mystery"}, "Codex and another assistant"},
       }) {
    std::vector<ThreadMember> members;
    for (const std::string& s : c.sources) members.push_back(ThreadMember{"x", s, 0});
    EXPECT_EQ(assistants_phrase(members), c.phrase);
  }
}

TEST(ListResources, TwelveLatestThreadsWithMembers) {
  IndexFixture fx;
  for (int i = 0; i < 14; i++)
    fx.add_thread("t" + std::to_string(i), i == 0 ? "" : "Thread " + std::to_string(i),
                  {{"s" + std::to_string(i), "codex"}});
  // A later join makes t0 the most recent; t13 loses its only member.
  Stmt late = fx.db.prepare("UPDATE thread_members SET joined_at = 99999 WHERE thread_id = 't0'");
  ASSERT_TRUE(late.run());
  Stmt gone = fx.db.prepare("DELETE FROM thread_members WHERE thread_id = 't13'");
  ASSERT_TRUE(gone.run());

  json list = list_resources(&fx.db)["resources"];
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(json_dump(list[0]),
            R"({"description":"Where this got to, across Codex. Read it to carry on rather than )"
            R"(asking them to explain what was already decided.","mimeType":"text/markdown",)"
            R"("name":"This conversation: live thread","uri":"vorn://thread/t0"})");
  EXPECT_EQ(list[1]["uri"], "vorn://thread/t12");
  EXPECT_EQ(list[11]["uri"], "vorn://thread/t2");
  for (const json& r : list) EXPECT_NE(r["uri"], "vorn://thread/t13");
}

TEST(LoadThread, MembersInJoinOrder) {
  IndexFixture fx;
  fx.add_thread("t", "T", {{"a", "codex"}, {"b", "claude-code"}});
  std::optional<LiveThread> t = load_thread(fx.db, "t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->title, "T");
  ASSERT_EQ(t->members.size(), 2u);
  EXPECT_EQ(t->members[0].session_id, "a");
  EXPECT_EQ(t->members[1].source, "claude-code");
  EXPECT_FALSE(load_thread(fx.db, "nope"));
}

}  // namespace
}  // namespace vorn
