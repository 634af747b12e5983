// Resources in-process: the thread list, thread loading and documents.
#include "mcp/resources.h"

#include <gtest/gtest.h>

#include "index/settings.h"
#include "mcp/tests/index_fixture.h"

namespace vorn {
namespace {

using testing::IndexFixture;

// Unknown sources all fold into one "another assistant", duplicates count once, known names keep
// the order of their first appearance, three or more distinct assistants become a count, and an
// empty list still reads "one assistant".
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
    // Only the source feeds the phrase, so every member shares the session id "x" and the same
    // trailing field.
    for (const std::string& s : c.sources) members.push_back(ThreadMember{"x", s, 0});
    EXPECT_EQ(assistants_phrase(members), c.phrase);
  }
}

// Fourteen one-member threads compete for twelve places; with t0 moved to the front and t13
// memberless, the list is t0 then t12 down to t2, so t1 is the one pushed out.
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

  // Thread t0 was added with an empty title, so its entry gets the generic "This conversation"
  // name, and its description names its only assistant through the same phrase as
  // assistants_phrase.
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

// Turns a failed read into "error: " plus its message so error cases compare as plain strings, and
// checks that every successful read echoes the requested URI as markdown.
std::string read_text(Db& db, const std::string& uri) {
  json params = {{"uri", uri}};
  std::expected<json, std::string> r = read_resource(&params, &db);
  if (!r) return "error: " + r.error();
  EXPECT_EQ((*r)["contents"][0]["uri"], uri);
  EXPECT_EQ((*r)["contents"][0]["mimeType"], "text/markdown");
  return (*r)["contents"][0]["text"].get<std::string>();
}

// Every session lands in project "alpha" at "/p/alpha", the path that the memory URIs in these
// tests address.
Session session_of(const std::string& id, const std::string& source) {
  Session s;
  s.session_id = id;
  s.source = source;
  s.project = "alpha";
  s.project_path = "/p/alpha";
  s.ended_at = 5;
  return s;
}

// Member "gone" has no stored session: it still counts towards "3 assistants" but gets no section.
// Surrounding spaces are trimmed, and the session-limit notice is left out of the document.
TEST(ReadResource, ThreadDocument) {
  IndexFixture fx;
  fx.add(session_of("a", "claude-code"),
         {{"You", "Please make the uploader retry failed uploads."},
          {"Assistant", "  Added a retry queue.  "},
          {"Assistant", "You've hit your session limit · resets 5pm"}});
  fx.add(session_of("b", "codex"), {{"You", "Carry on with the retry queue."}, {"Assistant", "Done."}});
  fx.add_thread("t", "", {{"a", "claude-code"}, {"gone", "cursor"}, {"b", "codex"}});
  EXPECT_EQ(read_text(fx.db, "vorn://thread/t"),
            "# This conversation\n\n"
            "One conversation across 3 assistants. Oldest first.\n\n"
            "## In Claude Code\n\n"
            "**You:** Please make the uploader retry failed uploads.\n\n"
            "**Assistant:** Added a retry queue.\n\n"
            "## In Codex\n\n"
            "**You:** Carry on with the retry queue.\n\n"
            "**Assistant:** Done.\n\n");
}

// Each of the seven sessions holds 40 turns of just over 2,000 characters, far past the shared
// budget, so the document must be cut and end with a note after a "---" rule.
TEST(ReadResource, LongThreadsAreCutAndSaySo) {
  IndexFixture fx;
  std::vector<Turn> turns;
  for (int i = 0; i < 40; i++)
    turns.push_back({i % 2 ? "Assistant" : "You",
                     "Turn " + std::to_string(i) + " " + std::string(2000, 'x') + " about the queue"});
  for (const char* id : {"a", "b", "c", "d", "e", "f", "g"}) fx.add(session_of(id, "codex"), turns);
  fx.add_thread("t", "Long", {{"a", "codex"}, {"b", "codex"}, {"c", "codex"}, {"d", "codex"},
                              {"e", "codex"}, {"f", "codex"}, {"g", "codex"}});
  std::string text = read_text(fx.db, "vorn://thread/t");
  EXPECT_TRUE(text.starts_with("# Long\n\nOne conversation across Codex. Oldest first.\n\n"));
  EXPECT_NE(text.find("\n---\n\n"), std::string::npos);
  EXPECT_NE(text.find(" turns are not here: greetings, acknowledgements, and the older middle of "
                      "this conversation. Ask if something is missing.\n"),
            std::string::npos);
  // Seven sessions share 60,000 characters: about 8,571 each.
  EXPECT_LT(text.size(), 70000u);
  EXPECT_GT(text.size(), 40000u);
}

TEST(ReadResource, ErrorsAndMemory) {
  IndexFixture fx;
  // The one turn holds text shaped like a GitHub token, which the memory must show only as a
  // redaction marker.
  fx.add(session_of("a", "codex"), {{"You", "Use " + std::string("ghp_") + std::string(36, 'B')}});
  fx.add_thread("empty", "E", {});
  EXPECT_EQ(read_text(fx.db, "vorn://thread/"), "error: No thread at .");
  EXPECT_EQ(read_text(fx.db, "vorn://thread/empty"), "error: No thread at empty.");
  EXPECT_EQ(read_text(fx.db, "vorn://memory"), "error: No project at .");
  EXPECT_EQ(read_text(fx.db, "vorn://memory/p/none"), "error: No project at /p/none.");
  std::string memory = read_text(fx.db, "vorn://memory/p/alpha");
  EXPECT_NE(memory.find("alpha"), std::string::npos) << memory;
  EXPECT_EQ(memory.find("ghp_BBBB"), std::string::npos) << memory;
  EXPECT_NE(memory.find("[redacted: github token]"), std::string::npos) << memory;
}

// The sessions of a thread share 60,000 characters evenly: with 3 members each
// keeps at most 20,000, with 7 at most 8,571. Every turn here is 1,000 or
// 3,000 characters as selection counts them (text + 24), so the number of
// turns left out pins each session's share.
TEST(ReadResource, SessionsShareTheBudgetEvenly) {
  struct Case {
    size_t members;
    size_t turn_chars;
    size_t turns;
    size_t left_out;  // per session
  };
  for (const Case& c : {Case{3, 2976, 10, 4},   // 30,000 -> 18,000 fits 20,000; 21,000 does not
                        Case{7, 976, 12, 4},    // 12,000 -> 8,000 fits 8,571; 9,000 does not
                        Case{1, 2976, 20, 0}}) {  // 60,000 fits exactly
    IndexFixture fx;
    std::vector<Turn> turns;
    for (size_t i = 0; i < c.turns; i++)
      turns.push_back({i % 2 ? "Assistant" : "You", std::string(c.turn_chars, 'a' + char(i))});
    std::vector<std::pair<std::string, std::string>> members;
    for (size_t m = 0; m < c.members; m++) {
      std::string id = "s" + std::to_string(m);
      fx.add(session_of(id, "codex"), turns);
      members.push_back({id, "codex"});
    }
    fx.add_thread("t", "T", members);
    std::string text = read_text(fx.db, "vorn://thread/t");
    // The note counts left-out turns across the whole thread, so it gives members times
    // per-session turns; with 3 members and 4 each that is 12.
    std::string note = "---\n\n" + std::to_string(c.members * c.left_out) + " turns are not here";
    // When nothing is cut there is neither the rule nor the note.
    if (c.left_out == 0)
      EXPECT_EQ(text.find("---\n\n"), std::string::npos) << c.members;
    else
      EXPECT_NE(text.find(note), std::string::npos) << c.members;
  }
}

// The count is kept only with telemetry switched on; only a memory read that finds its project
// adds a row, and a thread read never does.
TEST(ReadResource, ReadingAMemoryIsCounted) {
  IndexFixture fx;
  settings_set(fx.db, "telemetry.enabled", "yes");
  fx.add(session_of("a", "codex"), {{"You", "a"}});
  auto counted = [&] {
    Stmt st = fx.db.prepare(
        "SELECT COUNT(*) FROM counted WHERE name = 'memory_taken' AND detail = 'assistant'");
    // -1 marks a query that returned no row, so it can never pass for a count.
    return st.next() ? st.int64(0) : -1;
  };
  read_text(fx.db, "vorn://memory/p/none");
  EXPECT_EQ(counted(), 0);  // a project that is not there is not counted
  read_text(fx.db, "vorn://memory/p/alpha");
  EXPECT_EQ(counted(), 1);
  read_text(fx.db, "vorn://thread/none");
  EXPECT_EQ(counted(), 1);
}

// Members come back in the order they joined, and an unknown thread id gives no value at all.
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
