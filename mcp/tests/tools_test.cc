// The tool handlers in-process, against a small index.
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "capture/indexing/indexing_pass.h"
#include "index/settings.h"
#include "mcp/hook_recall.h"
#include "mcp/tests/index_fixture.h"
#include "tests/support/agent_fixtures.h"

namespace vorn {
namespace {

using testing::IndexFixture;

// Tool results carry their text at content[0].text, the single text item that tool_text and
// tool_error produce, as ToolResult.ExactForms shows.
std::string text_of(const json& result) { return result["content"][0]["text"].get<std::string>(); }
// Only the presence of the isError key is checked, not its value; tool_text leaves the key out
// entirely, so a success never has it.
bool is_error(const json& result) { return result.contains("isError"); }

// Builds a Session with a generated title and a project name derived from the path, so each test
// only spells out the fields it cares about.
Session session(const std::string& id, const std::string& source, const std::string& project_path,
                int64_t ended_at, uint32_t minutes = 0) {
  Session s;
  s.session_id = id;
  s.source = source;
  s.title = "Title of " + id;
  s.project_path = project_path;
  // The project is the last path component: "/p/alpha" gives "alpha". A path with no slash makes
  // rfind return npos, and npos + 1 wraps to 0, so the whole path is used. An empty path falls
  // back to the source id.
  s.project = project_path.empty() ? source : project_path.substr(project_path.rfind('/') + 1);
  s.ended_at = ended_at;
  s.active_minutes = minutes;
  return s;
}

// What vorn-mcp tells agents names the machine as Linux people call it:
// "computer" where the texts would say "Mac"; every other word stays.
TEST(LinuxWording, ToolDescriptionsAndHookHeader) {
  // Keyed by tool name, so each expected text below can be looked up whatever order
  // tool_definitions returns.
  std::map<std::string, std::string> description;
  for (const json& t : tool_definitions())
    description[t["name"].get<std::string>()] = t["description"].get<std::string>();
  EXPECT_EQ(description["search_history"],
            "Search every AI conversation on this computer, including ones with other "
            "assistants, by meaning as well as by the exact words. Use it for 'have I asked this "
            "before', 'what did I decide about X', or to find a conversation to open.");
  EXPECT_EQ(description["find_relevant"],
            "The turns most relevant to a question, from every conversation with every assistant "
            "on this computer, found by meaning and quoted word for word with which assistant and "
            "which day they came from. Call it before answering anything this person may already "
            "have worked out somewhere else. Found on the computer; nothing is sent anywhere.");
  EXPECT_EQ(std::string(kRecallHeader),
            "Vorn recalled this from the person's own past conversations with assistants, found "
            "on their computer because they are about what they just asked. Quoted, not "
            "summarised. Use them only if they bear on the message, and say so when you rely on "
            "one.\n");
  // Covers every defined tool, including ones with no exact-text check above, so a new description
  // cannot bring the word back.
  for (const auto& [name, text] : description)
    EXPECT_EQ(text.find("Mac"), std::string::npos) << name;
}

// Labels are whole UTC days, and times before the epoch round down to the earlier day rather than
// toward zero.
TEST(DateLabel, DaysInUtc) {
  struct Case {
    int64_t ms;
    const char* label;
  };
  // 86399999 is the last millisecond of the first day. -1 already falls on 31 Dec. -86400000 is
  // exactly one day earlier and is still 31 Dec, while one more millisecond moves to 30 Dec. The
  // 2000 case checks a leap day.
  for (const Case& c : {Case{0, "1 Jan 1970"}, Case{86399999, "1 Jan 1970"},
                        Case{86400000, "2 Jan 1970"}, Case{-1, "31 Dec 1969"},
                        Case{-86400000, "31 Dec 1969"}, Case{-86400001, "30 Dec 1969"},
                        Case{951782400000, "29 Feb 2000"}, Case{1717000000000, "29 May 2024"},
                        Case{4102444800000, "1 Jan 2100"}}) {
    EXPECT_EQ(date_label(c.ms), c.label) << c.ms;
  }
}

TEST(ToolResult, ExactForms) {
  // The dump has its keys in sorted order ("text" before "type"), and only the error form carries
  // "isError":true.
  EXPECT_EQ(json_dump(tool_text("hi")), R"({"content":[{"text":"hi","type":"text"}]})");
  EXPECT_EQ(json_dump(tool_error("no")),
            R"({"content":[{"text":"no","type":"text"}],"isError":true})");
}

TEST(StringArgument, TrimsAndRefusesWhatIsNotText) {
  // Covers a string with surrounding white space, an all-blank string, a number, a JSON null and a
  // string led by a multibyte space.
  json args = {{"a", "  x y \n"}, {"b", "   "}, {"c", 5}, {"d", nullptr}, {"e", "\xe2\x80\x83z"}};
  EXPECT_EQ(string_argument(args, "a"), "x y");
  // Blank text after trimming counts the same as a missing argument.
  EXPECT_EQ(string_argument(args, "b"), std::nullopt);
  EXPECT_EQ(string_argument(args, "c"), std::nullopt);
  EXPECT_EQ(string_argument(args, "d"), std::nullopt);
  EXPECT_EQ(string_argument(args, "missing"), std::nullopt);
  EXPECT_EQ(string_argument(args, "e"), "z");  // an em space is white space too
  // Arguments that are not an object give nullopt rather than failing.
  EXPECT_EQ(string_argument(json::array(), "a"), std::nullopt);
}

TEST(ListProjects, EmptyAndBusiestFirst) {
  IndexFixture fx;
  // With nothing indexed, the handler returns this explanation as normal text, not as an error.
  EXPECT_EQ(text_of(list_projects(fx.db, json::object())),
            "No projects yet. Vorn groups conversations by the folder they happened in, so this "
            "fills up as work is done in an assistant that keeps transcripts on disk.");
  fx.add(session("a1", "claude-code", "/p/alpha", 10, 100), {{"You", "one"}, {"Assistant", "two"}});
  fx.add(session("a2", "codex", "/p/alpha", 20, 30), {{"You", "three"}});
  // beta is listed first with 4 exchanges against alpha's 3, even though alpha has more
  // conversations and minutes, so the order goes by exchanges.
  fx.add(session("b1", "claude-code", "/p/beta", 30, 59),
         {{"You", "a"}, {"Assistant", "b"}, {"You", "c"}, {"Assistant", "d"}});
  // A session with no path has its project set to its source, yet it never shows up in the list,
  // so only sessions with a path are projects.
  fx.add(session("c1", "chatgpt", "", 40), {{"You", "not a project"}});
  // Hours are whole: alpha's 100 + 30 = 130 minutes shows as 2h, and beta's 59 minutes as 0h.
  EXPECT_EQ(text_of(list_projects(fx.db, json::object())),
            "Projects, busiest first:\n\n"
            "- beta (1 conversations, 4 exchanges, about 0h)\n  /p/beta\n"
            "- alpha (2 conversations, 3 exchanges, about 2h)\n  /p/alpha\n");
}

TEST(GetConversation, WholeConversationOrError) {
  IndexFixture fx;
  fx.add(session("s1", "codex", "/p", 1), {{"You", "first\nline"}, {"Assistant", "second"}});
  // The id is trimmed before lookup. Turns are joined as "Role:" then the body, with a blank line
  // between turns, and line breaks inside a body are kept.
  EXPECT_EQ(text_of(get_conversation(fx.db, {{"session_id", " s1 "}})),
            "You:\nfirst\nline\n\nAssistant:\nsecond");
  json missing = get_conversation(fx.db, {{"session_id", "nope"}});
  EXPECT_TRUE(is_error(missing));
  EXPECT_EQ(text_of(missing), "No conversation with id nope. Ids come from search_history.");
  // No arguments at all gives the argument error, which is a different message from the unknown-id
  // one.
  json needs = get_conversation(fx.db, json::object());
  EXPECT_TRUE(is_error(needs));
  EXPECT_EQ(text_of(needs), "get_conversation needs a session_id.");
}

// Returns -1 if the count query yields no row, so a broken query cannot pass for an empty table.
int64_t noted_rows(Db& db) {
  Stmt st = db.prepare("SELECT COUNT(*) FROM noted");
  return st.next() ? st.int64(0) : -1;
}

TEST(NoteDecision, RecordsOnceAsAnAssistant) {
  IndexFixture fx;
  fx.add(session("s1", "codex", "/p/alpha", 1), {{"You", "x"}});
  const std::string recorded =
      "Recorded. It will appear in this project's memory under \"Recorded by an assistant\", "
      "kept separate from the person's own words.";
  json args = {{"project_path", "/p/alpha"}, {"text", " Use SQLite. "}};
  // Recording the same text for the same project a second time returns the same success text but
  // adds no second row.
  EXPECT_EQ(text_of(note_decision(fx.db, args)), recorded);
  EXPECT_EQ(text_of(note_decision(fx.db, args)), recorded);
  EXPECT_EQ(noted_rows(fx.db), 1);
  Stmt st = fx.db.prepare("SELECT project_path, text, source, recorded_at FROM noted");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "/p/alpha");
  // The note is stored trimmed, and with a fixed source naming an assistant rather than the
  // person.
  EXPECT_EQ(st.text(1), "Use SQLite.");
  EXPECT_EQ(st.text(2), "an assistant");
  EXPECT_GT(st.int64(3), 0);

  // Missing text, missing path and blank text all give the one combined error.
  for (const json& bad : {json{{"text", "x"}}, json{{"project_path", "/p/alpha"}},
                          json{{"project_path", "/p/alpha"}, {"text", "  "}}}) {
    json r = note_decision(fx.db, bad);
    EXPECT_TRUE(is_error(r));
    EXPECT_EQ(text_of(r), "note_decision needs both project_path and text.");
  }
  // A path that matches no indexed project is refused and writes nothing, as the unchanged row
  // count of 1 below confirms.
  json nowhere = note_decision(fx.db, {{"project_path", "/p/other"}, {"text", "x"}});
  EXPECT_TRUE(is_error(nowhere));
  EXPECT_EQ(text_of(nowhere),
            "No project at /p/other, so there is nowhere to record that. Call list_projects first.");
  EXPECT_EQ(noted_rows(fx.db), 1);
}

TEST(NoteDecision, OnlyAmongTheTwoHundredBusiest) {
  IndexFixture fx;
  std::vector<Turn> turns;
  // Builds 201 projects with distinct turn counts, so their order by busyness is fixed and has no
  // ties.
  for (int i = 0; i < 201; i++) {
    // Project i has 202 - i turns, so project 200 is the quietest.
    turns.assign(static_cast<size_t>(202 - i), Turn{"You", "turn"});
    fx.add(session("s" + std::to_string(i), "codex", "/p/" + std::to_string(i), i), turns);
  }
  // /p/199 has 3 turns and ranks 200th, so it is accepted. /p/200 has 2 turns and ranks 201st, so
  // it is refused even though it is indexed.
  EXPECT_FALSE(is_error(note_decision(fx.db, {{"project_path", "/p/199"}, {"text", "x"}})));
  EXPECT_TRUE(is_error(note_decision(fx.db, {{"project_path", "/p/200"}, {"text", "x"}})));
}

TEST(HowIWork, GroupsByProjectOrSource) {
  IndexFixture fx;
  // An empty index gives this explanation as normal text, not as an error.
  EXPECT_EQ(text_of(how_i_work(fx.db, json::object())),
            "Nothing stated often enough yet. Vorn only reports an instruction once it has been "
            "typed in more than one project, so that a one-off task never becomes a standing "
            "rule.");
  const std::string rule = "Always run the linter before you push anything.";
  fx.add(session("a1", "codex", "/p/alpha", 3), {{"You", rule}});
  // Two sessions in one project count as one place the sentence was said.
  fx.add(session("a2", "codex", "/p/alpha", 2), {{"You", rule}});  // same project: once
  // The helper would already set project to the source here; clearing it exercises the branch
  // where an empty project falls back to the source.
  Session loose = session("l1", "claude-code", "", 1);
  loose.project = "";  // no project: grouped under its source
  fx.add(loose, {{"You", rule}, {"Assistant", rule}});
  // The two groups, alpha and the source of the project-less session, make the count 2x. The
  // trailing full stop of the typed sentence is dropped in the listing.
  EXPECT_EQ(text_of(how_i_work(fx.db, json::object())),
            "How this person works. Each line is a sentence they typed, with the number of "
            "separate projects they said it in. Nothing here was written by a model.\n\n"
            "- Always run the linter before you push anything (2x)\n");
}

// A string in the shape the redaction recognises as a github token, reused by the tests below that
// check credentials are removed from output.
const std::string kGithubToken = "ghp_" + std::string(36, 'A');

TEST(GetConversation, CredentialsDoNotLeave) {
  IndexFixture fx;
  fx.add(session("s1", "codex", "/p", 1),
         {{"You", "push with " + kGithubToken + " please"}, {"Assistant", "done"}});
  std::string text = text_of(get_conversation(fx.db, {{"session_id", "s1"}}));
  EXPECT_EQ(text.find(kGithubToken), std::string::npos);
  // The token is replaced in place by a bracketed marker, and the rest of the sentence is kept.
  EXPECT_NE(text.find("push with [redacted: github token] please"), std::string::npos);
  // A notice giving how many credentials of which kind were removed comes before the conversation
  // text.
  EXPECT_TRUE(text.starts_with("_Vorn removed 1 github token")) << text;
}

int64_t counted_rows(Db& db) {
  // Counts only memory reads attributed to an assistant, which is how get_memory records its
  // calls.
  Stmt st = db.prepare("SELECT COUNT(*) FROM counted WHERE name = 'memory_taken' AND detail = 'assistant'");
  return st.next() ? st.int64(0) : -1;
}

TEST(GetMemory, BusiestProjectOrTheOneAskedFor) {
  IndexFixture fx;
  // Counting is on only once this setting is set, as NotCountedWhileCountingIsOff checks.
  settings_set(fx.db, "telemetry.enabled", "yes");
  EXPECT_EQ(text_of(get_memory(fx.db, json::object())),
            "Nothing indexed yet, so there is no memory to read.");
  fx.add(session("a1", "codex", "/p/alpha", 1), {{"You", "a"}, {"Assistant", "b"}, {"You", "c"}});
  fx.add(session("b1", "codex", "/p/beta", 2), {{"You", "d"}});
  // A blank path falls back to the busiest project, alpha with 3 turns against beta's 1.
  std::string busiest = text_of(get_memory(fx.db, {{"project_path", "   "}}));
  EXPECT_NE(busiest.find("alpha"), std::string::npos) << busiest;
  std::string beta = text_of(get_memory(fx.db, {{"project_path", " /p/beta "}}));
  EXPECT_NE(beta.find("beta"), std::string::npos) << beta;
  json missing = get_memory(fx.db, {{"project_path", "/p/none"}});
  EXPECT_TRUE(is_error(missing));
  EXPECT_EQ(text_of(missing),
            "No project at /p/none. Call list_projects for the paths Vorn actually knows about.");
  // Counted on every call, the one that found nothing included.
  EXPECT_EQ(counted_rows(fx.db), 4);
}

// An editor workspace in a folder with a space is remembered under the
// folder's real path, the one a person or an agent asks for.
TEST(GetMemory, EditorWorkspaceInAFolderWithASpace) {
  IndexFixture fx;
  std::string ws = ".config/Cursor/User/workspaceStorage/ws1";
  // The workspace folder is stored as a file URI with the space percent-encoded as %20.
  fx.home.write(ws + "/workspace.json", R"({"folder":"file:///home/ana/My%20Projects/blog"})");
  {
    // The state databases are opened inside a block, so their handles are out of scope before
    // index_pass reads the same files.
    Db wdb = fixtures::make_state_db(fx.home.at(ws + "/state.vscdb"));
    fixtures::put_item(
        wdb, "composer.composerData",
        R"({"allComposers":[{"composerId":"c1","name":"Post layout","createdAt":1000}]})");
    Db gdb = fixtures::make_state_db(fx.home.at(".config/Cursor/User/globalStorage/state.vscdb"));
    fixtures::put_bubble(gdb, "bubbleId:c1:a", R"({"type":1,"text":"lay out the post page"})");
  }
  // Exactly one conversation is expected from the pass, the single composer entry.
  ASSERT_EQ(index_pass(fx.db), 1);
  // Asked for by its decoded path with a literal space, which must match the path the pass stored.
  json memory = get_memory(fx.db, {{"project_path", "/home/ana/My Projects/blog"}});
  EXPECT_FALSE(is_error(memory)) << text_of(memory);
  // The memory heading uses the project name, here the last component of the folder.
  EXPECT_TRUE(text_of(memory).starts_with("# What I am working on: blog\n")) << text_of(memory);
}

TEST(GetMemory, NotCountedWhileCountingIsOff) {
  IndexFixture fx;
  fx.add(session("a1", "codex", "/p/alpha", 1), {{"You", "a"}});
  get_memory(fx.db, json::object());
  EXPECT_EQ(counted_rows(fx.db), 0);
}

struct PublishCase {
  const char* project_name;
  const char* file_name;
};

TEST(PublishToTeam, WritesTheProjectFile) {
  // File names are lower-case with runs of other characters turned into a single dash, and
  // trailing punctuation dropped. A name with no ASCII letters or digits falls back to a
  // "project-" name.
  for (const PublishCase& c : {PublishCase{"alpha", "alpha.vorn-project.md"},
                               PublishCase{"Déjà Vu 2!", "d-j-vu-2.vorn-project.md"},
                               PublishCase{"日本", "project-a6d3ce91.vorn-project.md"}}) {
    IndexFixture fx;
    Session s = session("a1", "codex", "/p/x", 1);
    // Overrides the name taken from the path, so the published name and file name come from the
    // project field.
    s.project = c.project_name;
    fx.add(s, {{"You", "keep " + kGithubToken + " out of the repo"}, {"Assistant", "ok"}});
    std::string team = fx.home.at("team");
    std::filesystem::create_directories(team);
    settings_set(fx.db, "team.folder", team);
    // Surrounding spaces are trimmed and the inner line break becomes a space in the from: field.
    settings_set(fx.db, "team.name", "  Ana\nBell ");
    json r = publish_to_team(fx.db, {{"project_path", "/p/x"}});
    ASSERT_FALSE(is_error(r)) << text_of(r);
    EXPECT_EQ(text_of(r), std::string("Published ") + c.project_name + " to the team folder as " +
                              c.file_name + ". Teammates read it from their own Vorn.");
    std::string body = vorn::testing::read_file(team + "/projects/" + c.file_name);
    // A line break in a front-matter value cannot start a field of its own.
    EXPECT_TRUE(body.starts_with(std::string("---\nproject: ") + c.project_name +
                                 "\nfrom: Ana Bell\nshared: "))
        << body;
    // The published file goes through the same redaction as conversations, so the token appears
    // only as the marker.
    EXPECT_EQ(body.find(kGithubToken), std::string::npos);
    EXPECT_NE(body.find("[redacted: github token]"), std::string::npos) << body;
  }
}

TEST(PublishToTeam, RefusesWithoutAFolderOrProject) {
  IndexFixture fx;
  fx.add(session("a1", "codex", "/p/x", 1), {{"You", "a"}});
  const std::string no_folder =
      "No shared folder has been chosen. Pick one in Vorn under How you work, then try again. "
      "Nothing was published.";
  EXPECT_EQ(text_of(publish_to_team(fx.db, {{"project_path", "/p/x"}})), no_folder);
  // The folder setting points at a regular file, which is refused with the same message as no
  // folder at all.
  settings_set(fx.db, "team.folder", fx.home.write("a-file", "x"));
  EXPECT_EQ(text_of(publish_to_team(fx.db, {{"project_path", "/p/x"}})), no_folder);
  settings_set(fx.db, "team.folder", fx.home.path());
  EXPECT_EQ(text_of(publish_to_team(fx.db, {{"project_path", "/p/none"}})),
            "No project at /p/none. Nothing was published.");
  // A missing project_path is checked before anything else.
  EXPECT_EQ(text_of(publish_to_team(fx.db, json::object())), "publish_to_team needs a project_path.");
  // "projects" exists as a file: nothing can be written there.
  fx.home.write("projects", "x");
  EXPECT_EQ(text_of(publish_to_team(fx.db, {{"project_path", "/p/x"}})),
            "Could not write to the team folder. Nothing was published.");
  // The sender defaults to Me.
  std::filesystem::create_directories(fx.home.at("t2"));
  settings_set(fx.db, "team.folder", fx.home.at("t2"));
  ASSERT_FALSE(is_error(publish_to_team(fx.db, {{"project_path", "/p/x"}})));
  // With no team name set, the from: field is Me.
  EXPECT_NE(vorn::testing::read_file(fx.home.at("t2/projects/x.vorn-project.md")).find("\nfrom: Me\n"),
            std::string::npos);
}

TEST(SearchHistory, ListsAtMostTwentyWithSourceIds) {
  IndexFixture fx;
  // The echoed query is trimmed. An empty index gives a plain "nothing matches" text, not an
  // error.
  EXPECT_EQ(text_of(search_history(fx.db, {{"query", "  uploader  "}}, nullptr)),
            "Nothing in any conversation matches \"uploader\".");
  EXPECT_EQ(text_of(search_history(fx.db, json::object(), nullptr)), "search_history needs a query.");
  {
    // A pasted file of a query is echoed only in part: whole, it came back
    // as megabytes of answer.
    std::string pasted = "uploader";
    for (int i = 0; i < 2000; i++) pasted += " zq" + std::to_string(i);
    std::string said = text_of(search_history(fx.db, {{"query", pasted}}, nullptr));
    EXPECT_TRUE(said.starts_with("Nothing in any conversation matches \"uploader zq0 zq1")) << said;
    EXPECT_TRUE(said.ends_with("…\".")) << said;
    // The echo keeps the start of the query and ends with an ellipsis, so the whole reply stays
    // under 300 bytes.
    EXPECT_LT(said.size(), 300u);
  }
  for (int i = 0; i < 30; i++) {
    // Session 0 has an unknown source id and no title, and session 1 has a negative end time; all
    // 30 share the word "uploader".
    Session s = session("s" + std::to_string(i), i == 0 ? "mystery" : "codex", "/p/a", 100 + i);
    if (i == 1) s.ended_at = -5;  // never listed
    if (i == 0) s.title = "";
    // Words of their own, so no hit repeats another.
    std::string own;
    for (int w = 0; w < 10; w++) own += " w" + std::to_string(i) + "x" + std::to_string(w);
    fx.add(s, {{"You", "the uploader number " + std::to_string(i) + own}});
  }
  // A matching session whose body holds a credential, checked below to come back redacted.
  fx.add(session("secret", "codex", "/p/a", 1), {{"You", "uploader token " + kGithubToken}});
  std::string text = text_of(search_history(fx.db, {{"query", "uploader"}}, nullptr));
  // 30 sessions match, but at most 20 are listed.
  EXPECT_TRUE(text.starts_with("20 results for \"uploader\", best first:\n\n")) << text;
  size_t items = 0;
  // Each result line starts with "\n- [", so counting those counts the results.
  for (size_t at = text.find("\n- ["); at != std::string::npos; at = text.find("\n- [", at + 1)) items++;
  EXPECT_EQ(items, 20u);
  EXPECT_EQ(text.find("session_id: s1\n"), std::string::npos);
  // The stored source id, never its label ("Codex").
  EXPECT_NE(text.find("\n- [codex] Title of s"), std::string::npos) << text;
  EXPECT_EQ(text.find(kGithubToken), std::string::npos);
  std::string first = text_of(search_history(fx.db, {{"query", "w0x0"}}, nullptr));
  // A query matching one session's own word returns just that session. The missing title shows as
  // (untitled), the matched word is set in «», and the count is not made singular.
  EXPECT_EQ(first.substr(0, first.find("\n  session_id")),
            "1 results for \"w0x0\", best first:\n\n- [mystery] (untitled)\n  the uploader "
            "number 0 «w0x0» w0x1 w0x2 w0x3 w0x4 w0x5 w0x6 w0x7 w0x8 w0x9");
}

TEST(FindRelevant, QuotesTurnsWithAssistantDayAndTurn) {
  IndexFixture fx;
  // Without any index entries the tool still answers in normal text, not as an error.
  EXPECT_EQ(text_of(find_relevant(fx.db, {{"query", "backoff"}}, nullptr)),
            "Nothing this person has said to any assistant is about \"backoff\".");
  // A project_path alone is not enough: the query is required.
  EXPECT_EQ(text_of(find_relevant(fx.db, {{"project_path", "/p"}}, nullptr)),
            "find_relevant needs a query.");
  // Ending exactly one day after the epoch, the session is labelled 2 Jan 1970.
  Session s = session("a", "mystery", "/p/a", 86400000);
  s.title = "";
  fx.add(s, {{"You", "what backoff should\nthe uploader use"},
             {"Assistant", "exponential backoff, capped"},
             {"Exchange", "backoff agreed"}});
  fx.add(session("b", "claude-code", "/p/b", 0), {{"You", "backoff in project b"}});
  // Limited to /p/a, so the matching turn in /p/b is left out.
  std::string text = text_of(find_relevant(fx.db, {{"query", "backoff"}, {"project_path", "/p/a"}}, nullptr));
  EXPECT_TRUE(text.starts_with("What this person's past conversations say about \"backoff\", most "
                               "relevant first. Quoted, not summarised.\n\n")) << text;
  // The line break inside the quoted turn becomes a space, and turns are numbered from 1.
  EXPECT_NE(text.find("- mystery, 2 Jan 1970, \"untitled\". They said:\n  > what backoff should the uploader use\n  session_id: a, turn 1\n"),
            std::string::npos) << text;
  EXPECT_NE(text.find("The assistant said:\n  > exponential backoff, capped\n  session_id: a, turn 2\n"), std::string::npos);
  // A turn with the "Exchange" role is quoted as the assistant's, like an "Assistant" turn.
  EXPECT_NE(text.find("The assistant said:\n  > backoff agreed\n  session_id: a, turn 3\n"), std::string::npos);
  EXPECT_EQ(text.find("project b"), std::string::npos);
}

TEST(CallTool, NamesAreExact) {
  IndexFixture fx;
  // Tool names must match exactly: a different case or a trailing space gives no result.
  EXPECT_FALSE(call_tool(fx.db, "List_projects", json::object(), nullptr));
  EXPECT_FALSE(call_tool(fx.db, "list_projects ", json::object(), nullptr));
  EXPECT_TRUE(call_tool(fx.db, "list_projects", json::object(), nullptr));
}

}  // namespace
}  // namespace vorn
