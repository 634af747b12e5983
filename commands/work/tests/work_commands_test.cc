// The commands over the index through the router, on a real index in a
// throw-away home, with agent files on disk where a command reads them.
#include "commands/work/work_commands.h"

#include <gtest/gtest.h>

#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "index/fingerprints.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "platform/system/fake_clock.h"
#include "recall/embed/semantic.h"
#include "recall/search/hybrid_search.h"
#include "tests/models/test_models.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn::commands {
namespace {

using fixtures::jl;

// The process's model is filled by its first user and shared by every search
// after: here the bag-of-ids test model, set before any test runs.
const bool kModelNamed = [] {
  // The third argument replaces any value already in the environment, so every search in this
  // process uses the test model whatever the shell running the tests has set; the lambda runs
  // during static initialisation, before the first test calls load_model.
  setenv("VORN_EMBED_MODEL", test_model("bag.onnx").c_str(), 1);
  return true;
}();

// Each test gets a fresh throw-away home, a manual clock and two routers over the same commands:
// one whose context opens the real index and one whose index is NoIndex, so each command can also
// be checked with no index; `db` is the test's own handle for seeding rows and reading back what a
// command wrote.
class WorkCommands : public ::testing::Test {
 protected:
  // Both contexts are filled in before the routers are emplaced over them, and the index is opened
  // last, inside the throw-away home.
  WorkCommands() {
    context.clock = &clock;
    no_index_context.clock = &clock;
    no_index_context.index = &no_index;
    router.emplace(table(), context);
    no_index_router.emplace(table(), no_index_context);
    db = open_index();
  }

  // Built afresh for each router; registration must report no problems, so a bad registration
  // fails every test here rather than surfacing only as a command that cannot be found.
  static CommandTable table() {
    CommandTable t;
    register_work_commands(t);
    EXPECT_TRUE(t.problems().empty());
    return t;
  }

  // When the router gives no answer the test fails with the command's name, and a rejection
  // reading "not found" stands in so the checks after it fail on text instead of reading an empty
  // optional.
  Answer call(std::string_view name, std::string args = "{}", bool with_index = true) {
    std::optional<Answer> a =
        call_and_wait(with_index ? *router : *no_index_router, name, std::move(args));
    EXPECT_TRUE(a) << name;
    return a.value_or(Answer::reject("not found"));
  }
  // The resolved answer, parsed.
  json resolved(std::string_view name, std::string args = "{}", bool with_index = true) {
    // Text that does not parse comes back as a JSON string beginning "unreadable:", so the
    // comparison that follows fails and shows what the command wrote.
    Answer a = call(name, std::move(args), with_index);
    EXPECT_TRUE(a.resolved) << name << ": " << a.text;
    return parse_json(a.text).value_or(json("unreadable: " + a.text));
  }
  std::string rejected(std::string_view name, std::string args, bool with_index = true) {
    // Fails with the answer's text when the command resolved, and returns the rejection's text for
    // the caller to compare.
    Answer a = call(name, std::move(args), with_index);
    EXPECT_FALSE(a.resolved) << name << " answered " << a.text;
    return a.text;
  }

  // The project name is set to the source and the branch is empty, which is why project lists and
  // search hits below show the source (for example "claude-code") as the name or project; turns
  // default to 2 and minutes to 0.
  void session(const std::string& id, const std::string& source, int64_t ended_at,
               const std::string& project_path = "", uint32_t turns = 2, uint32_t minutes = 0) {
    ASSERT_TRUE(put_session(*db, Session{id, source, "title " + id, source, project_path, "",
                                         ended_at, turns, minutes}));
  }
  // Answers -1 when the query gives no row, which no COUNT can produce.
  int64_t scalar(const std::string& sql) {
    Stmt st = db->prepare(sql);
    return st.next() ? st.int64(0) : -1;
  }

  // Members are built in declaration order, so the throw-away home exists before the ports and the
  // index are set up, and `ports` exists before both contexts are taken from it; destruction runs
  // the other way, closing `db` before the home goes.
  testing::TempHome home;
  HeadlessPorts ports;
  platform::ManualClock clock;
  NoIndex no_index;
  CommandContext context = ports.context();
  CommandContext no_index_context = ports.context();
  std::optional<Router> router;
  std::optional<Router> no_index_router;
  std::optional<Db> db;
};

// ---- recent_work, projects, index_stats ----

std::vector<std::string> ids_of(const json& items) {
  // A record without a sessionId shows up as "?" in the list instead of being skipped.
  std::vector<std::string> ids;
  for (const json& i : items) ids.push_back(i.value("sessionId", "?"));
  return ids;
}

TEST_F(WorkCommands, RecentWorkNamesWebAssistantsAndCapsTheList) {
  // chatgpt is listed under its assistant name "ChatGPT"; perplexity gets no assistant name, so it
  // is listed under its source id with the source "unknown".
  session("gpt", "chatgpt", 5000);
  session("odd", "perplexity", 4000);
  EXPECT_EQ(resolved("recent_work", R"({"limit": 10})"),
            json::parse(R"([
      {"sessionId":"gpt","project":"","projectName":"ChatGPT","title":"title gpt","lastPrompt":"",
       "branch":"","endedAt":5000,"turns":2,"activeMinutes":0,"source":"chatgpt"},
      {"sessionId":"odd","project":"","projectName":"perplexity","title":"title odd",
       "lastPrompt":"","branch":"","endedAt":4000,"turns":2,"activeMinutes":0,"source":"unknown"}
    ])"));
  // Keys in the order the front end's records have them.
  EXPECT_EQ(call("recent_work", R"({"limit": 1})").text,
            R"([{"sessionId":"gpt","project":"","projectName":"ChatGPT","title":"title gpt",)"
            R"("lastPrompt":"","branch":"","endedAt":5000,"turns":2,"activeMinutes":0,)"
            R"("source":"chatgpt"}])");

  // Sixty index sessions: a limit of 500 is cut to the cap of 50, and the newest three by endedAt
  // are g59, g58 and g57, each named "Gemini".
  for (int i = 0; i < 60; i++) session("g" + std::to_string(i), "gemini", 10'000 + i);
  EXPECT_EQ(resolved("recent_work", R"({"limit": 500})").size(), 50u);
  EXPECT_EQ(resolved("recent_work", R"({"limit": 0})"), json::array());
  json three = resolved("recent_work", R"({"limit": 3})");
  EXPECT_EQ(ids_of(three), (std::vector<std::string>{"g59", "g58", "g57"}));
  EXPECT_EQ(three[0]["projectName"], "Gemini");

  // A missing limit and a negative one are refused while the arguments are read, before the
  // command runs.
  EXPECT_EQ(rejected("recent_work", "{}"),
            "invalid args `limit` for command `recent_work`: command recent_work missing "
            "required key limit");
  EXPECT_EQ(rejected("recent_work", R"({"limit": -1})"),
            "invalid args `limit` for command `recent_work`: invalid value: integer `-1`, "
            "expected u64");
}

// One Claude transcript and one Codex session on disk, with nothing yet in the index.
TEST_F(WorkCommands, RecentWorkMergesDiskAndIndexAndListsACodexSessionOnce) {
  fixtures::claude_file(home, "claude-s",
                        jl({{"type", "ai-title"}, {"aiTitle", "Claude talk"}}) +
                            jl(fixtures::claude_user("q", "2026-01-01T10:00:00Z")));
  std::string codex = fixtures::codex_file(
      home, "2026/01/01/codex-s.jsonl",
      jl(fixtures::codex_meta("2026-01-01T09:00:00Z", "/home/me/api")) +
          jl(fixtures::codex_message("2026-01-01T09:00:01Z", "user", "add a login page")));
  fixtures::set_mtime(codex, 1767258001000);

  json disk = resolved("recent_work", R"({"limit": 50})");
  // The Claude transcript sorts first, its endedAt being later than the Codex session's.
  ASSERT_EQ(ids_of(disk), (std::vector<std::string>{"claude-s", "codex-s"}));
  int64_t claude_end = disk[0]["endedAt"];
  EXPECT_EQ(disk[1]["source"], "codex");
  EXPECT_EQ(disk[1]["project"], "/home/me/api");

  // The indexing pass stored the Codex session; an index conversation ends
  // at the same moment as the Claude transcript.
  session("codex-s", "codex", disk[1]["endedAt"], "/home/me/api");
  // web-tie ends at the same moment as claude-s; the sort is stable and disk records are appended
  // before index rows, so claude-s stays ahead of it, and the index's copy of codex-s is dropped
  // because that id is already listed.
  session("web-tie", "claude-web", claude_end);
  json merged = resolved("recent_work", R"({"limit": 50})");
  EXPECT_EQ(ids_of(merged), (std::vector<std::string>{"claude-s", "web-tie", "codex-s"}));
  EXPECT_EQ(merged[2], disk[1]);  // the record read from the file

  // Without an index the disk readers still answer.
  EXPECT_EQ(resolved("recent_work", R"({"limit": 50})", false), disk);
}

// An empty index answers an empty project list and zero counts before any session is stored.
TEST_F(WorkCommands, ProjectsLeaveOutAgentSandboxesAndCountTheIndex) {
  EXPECT_EQ(resolved("projects"), json::array());
  EXPECT_EQ(resolved("index_stats"), json::parse("[0,0]"));

  session("a1", "claude-code", 1000, "/work/shop", 10, 5);
  session("a2", "claude-code", 3000, "/work/shop", 4, 7);
  // b1 sits directly under /sessions/abc and is left out of the projects answer, while the deeper
  // /sessions/abc/def and /work/sessions/abc are kept, and so is e1's empty path; index_stats
  // still counts all six sessions and the two stored messages.
  session("b1", "codex", 2000, "/sessions/abc", 99, 1);
  session("c1", "codex", 2500, "/sessions/abc/def", 3, 1);
  session("d1", "cursor", 2600, "/work/sessions/abc", 2, 0);
  session("e1", "chatgpt", 2700, "", 50, 0);
  ASSERT_TRUE(put_messages(*db, "a1", {{"You", "hi"}, {"Assistant", "hello"}}, "f"));
  // The /work/shop totals add its two sessions: turns 10 + 4 = 14, minutes 5 + 7 = 12, started at
  // the earlier end 1000 and touched at the later 3000.
  EXPECT_EQ(call("projects").text,
            R"([{"path":"/work/shop","name":"claude-code","conversations":2,"turns":14,)"
            R"("minutes":12,"started":1000,"touched":3000},)"
            R"({"path":"/sessions/abc/def","name":"codex","conversations":1,"turns":3,)"
            R"("minutes":1,"started":2500,"touched":2500},)"
            R"({"path":"/work/sessions/abc","name":"cursor","conversations":1,"turns":2,)"
            R"("minutes":0,"started":2600,"touched":2600}])");
  EXPECT_EQ(resolved("index_stats"), json::parse("[6,2]"));

  EXPECT_EQ(resolved("projects", "{}", false), json::array());
  EXPECT_EQ(resolved("index_stats", "{}", false), json::parse("[0,0]"));
}

// Per source, from the whole index (not the fifty rows of recent work), and
// not known (null) rather than none when the index cannot be opened.
TEST_F(WorkCommands, SourceCountsComeFromTheIndex) {
  EXPECT_EQ(resolved("source_counts"), json::array());
  // Sixty claude-code sessions are all counted, more than the fifty recent_work can list.
  for (int i = 0; i < 60; i++) session("cc" + std::to_string(i), "claude-code", 1000 + i);
  session("cx", "codex", 900);
  session("gp", "chatgpt", 800);
  EXPECT_EQ(call("source_counts").text, R"([["claude-code",60],["chatgpt",1],["codex",1]])");
  EXPECT_EQ(resolved("source_counts", "{}", false), json(nullptr));
}

// What the pages say instead of an empty memory: nothing while the index
// opens and can be written; why and where when it cannot be opened, and the
// file is left as it was.
TEST_F(WorkCommands, IndexProblemSaysWhyAndWhere) {
  // The fixture's index opens and can be written, so there is no problem to report.
  EXPECT_EQ(resolved("index_problem"), json(nullptr));
  EXPECT_EQ(
      resolved("index_problem", "{}", false),
      json::parse(
          R"({"text": "Vorn cannot open its index: the data folder or the file cannot be used.",)"
          R"( "readable": false})"));

  session("a1", "chatgpt", 1000);
  // The test's own handle is closed before the file is rewritten.
  db.reset();
  std::string path = *index_path();
  std::string damaged = testing::read_file(path);
  // The file must be longer than the 4096 bytes overwritten below, so the damage falls inside it.
  ASSERT_GT(damaged.size(), 4096u);
  // Overwrites the file's first 4096 bytes so that it no longer opens as a database.
  for (size_t i = 0; i < 4096; i++) damaged[i] = static_cast<char>((i * 7 + 13) & 0xff);
  home.write(".local/share/app.vorn.desktop/index.sqlite", damaged);
  EXPECT_EQ(call("index_problem").text, R"({"text":"Vorn cannot open its index at )" + path +
                                            R"(: file is not a database.","readable":false})");
  // Another command still answers as it does for an index that cannot be opened, and trying to
  // open the file does not rewrite or replace it.
  EXPECT_EQ(resolved("index_stats"), json::parse("[0,0]")) << "the other commands answer as before";
  EXPECT_EQ(testing::read_file(path), damaged) << "the damaged file is left as it was";
}

// Counts are never below 0. A row holding a negative one (another program's
// writing, a damaged index) adds nothing to its project's totals and is
// listed with 0, whatever else is in the project.
TEST_F(WorkCommands, NegativeCountsInStoredRowsAreAnsweredAsZero) {
  session("neg", "chatgpt", 5000, "/work/odd", 2, 0);
  session("pos", "chatgpt", 4000, "/work/odd", 3, 4);
  session("only-neg", "gemini", 3000, "/work/gone", 2, 0);
  // Writes negative counts straight into the table, past put_session's unsigned fields.
  ASSERT_TRUE(db->exec("UPDATE sessions SET turns = -7, active_minutes = -30 "
                       "WHERE session_id IN ('neg', 'only-neg')"));
  json projects = resolved("projects");
  ASSERT_EQ(projects.size(), 2u) << projects.dump();
  EXPECT_EQ(projects[0]["path"], "/work/odd");
  // /work/odd totals come only from pos (3 turns, 4 minutes); neg's -7 and -30 add nothing.
  EXPECT_EQ(projects[0]["turns"], 3);
  EXPECT_EQ(projects[0]["minutes"], 4);
  EXPECT_EQ(projects[1]["path"], "/work/gone");
  EXPECT_EQ(projects[1]["turns"], 0);
  EXPECT_EQ(projects[1]["minutes"], 0);

  json recent = resolved("recent_work", R"({"limit": 10})");
  ASSERT_EQ(ids_of(recent), (std::vector<std::string>{"neg", "pos", "only-neg"}));
  EXPECT_EQ(recent[0]["turns"], 0);
  EXPECT_EQ(recent[1]["turns"], 3);
  EXPECT_EQ(recent[2]["turns"], 0);
}

// ---- search_conversations ----

TEST_F(WorkCommands, SearchAsksForAtLeastSixtyAndKeepsWhatTheCallerWants) {
  // 70 long turns that hold both words, which the full-text list finds, and
  // 70 short ones that hold one of them, which are closest by meaning.
  for (int i = 0; i < 70; i++) {
    // Each long turn holds both query words plus twelve numbered tokens: for i = 0 they are w0 w7
    // … w77, which the snippet check below expects.
    std::string id = "s" + std::to_string(i);
    std::string words;
    for (int k = 0; k < 12; k++) words += " w" + std::to_string(i * 31 + k * 7);
    // Odd turns are chatgpt and even ones claude-code, so s0 is claude-code.
    session(id, i % 2 ? "chatgpt" : "claude-code", 1000 + i);
    ASSERT_TRUE(put_messages(*db, id, {{"You", "the parser timeout" + words}}, "f"));
    std::string near = "b" + std::to_string(i);
    session(near, "gemini", 2000 + i);
    ASSERT_TRUE(
        put_messages(*db, near, {{"You", "the parser of section v" + std::to_string(i)}}, "f"));
  }
  const EmbeddingModel* model = load_model();
  ASSERT_NE(model, nullptr);
  // Stores embeddings for every turn so the meaning-based half of the hybrid search has vectors to
  // compare.
  embed_everything(*db, *model);

  auto as_json = [](const std::vector<SearchHit>& hits, size_t n) {
    json out = json::array();
    for (size_t i = 0; i < hits.size() && i < n; i++)
      out.push_back({{"sessionId", hits[i].session_id},
                     {"source", hits[i].source},
                     {"title", hits[i].title},
                     {"project", hits[i].project},
                     {"endedAt", hits[i].ended_at},
                     {"snippet", hits[i].snippet}});
    return out;
  };
  // What the search gives for a number of candidates.
  auto searched = [&](size_t candidates) {
    return hybrid_search(*db, model, "parser timeout", std::nullopt, candidates);
  };
  // More than eighty hits for a hundred candidates, so limits above the floor of sixty can return
  // more than sixty.
  ASSERT_GT(searched(100).size(), 80u);
  struct Case {
    uint64_t limit;
    size_t candidates;  // asked of the search
    size_t kept;
  } cases[] = {{50, 60, 50}, {80, 80, 80}, {100, 100, 100}, {1000, 100, 100},
               {0, 60, 0},   {1, 60, 1},   {60, 60, 60}};
  for (const Case& c : cases) {
    json answer = resolved("search_conversations",
                           R"({"query": "parser timeout", "limit": )" + std::to_string(c.limit) + "}");
    ASSERT_EQ(answer.size(), 2u) << c.limit;
    EXPECT_EQ(answer[1], 0) << c.limit;
    EXPECT_EQ(answer[0].size(), c.kept) << c.limit;
    // In the search's order: the first of what it gave for that many candidates.
    EXPECT_EQ(answer[0], as_json(searched(c.candidates), c.kept)) << c.limit;
  }
  // The hit's record, as the front end gets it.
  std::string text =
      call("search_conversations", R"({"query": "timeout w0 ", "limit": 100, "x": 1})").text;
  EXPECT_NE(text.find(R"({"sessionId":"s0","source":"claude-code","title":"title s0",)"
                      R"("project":"claude-code","endedAt":1000,"snippet":"the parser «timeout» )"
                      R"(«w0» w7 w14 w21 w28 w35 w42 w49 w56 w63 w70 w77"})"),
            std::string::npos)
      << text;

  // Without an index the search answers no hits and 0.
  EXPECT_EQ(call("search_conversations", R"({"query": "parser", "limit": 50})", false).text,
            "[[],0]");

  // A fractional limit and a missing query are refused while the arguments are read.
  EXPECT_EQ(rejected("search_conversations", R"({"query": "parser", "limit": 1.5})"),
            "invalid args `limit` for command `search_conversations`: invalid type: floating "
            "point `1.5`, expected u64");
  EXPECT_EQ(rejected("search_conversations", R"({"limit": 5})"),
            "invalid args `query` for command `search_conversations`: command "
            "search_conversations missing required key query");
}

// ---- import_export ----

constexpr const char* kNotAnExport =
    "That does not look like a conversation export. Vorn reads the conversations.json from "
    "Claude or ChatGPT, and the My Activity file from Google Takeout.";

// A ChatGPT conversation with the person's turns and answers, `seconds` the
// time of its last message.
json chatgpt_conversation(const std::string& id, const std::string& title, double seconds,
                          const std::vector<std::string>& said) {
  // The turns alternate between user and assistant, starting with the user, and each is one second
  // before the next, ending at `seconds`: three turns at S give S-2, S-1 and S.
  json mapping = json::object();
  for (size_t i = 0; i < said.size(); i++) {
    mapping["n" + std::to_string(i)] = {
        {"id", "n" + std::to_string(i)},
        {"message",
         {{"author", {{"role", i % 2 ? "assistant" : "user"}}},
          {"create_time", seconds - static_cast<double>(said.size() - 1 - i)},
          {"content", {{"content_type", "text"}, {"parts", {said[i]}}}}}}};
  }
  return {{"title", title},      {"create_time", seconds - 100}, {"update_time", seconds},
          {"mapping", mapping}, {"conversation_id", id},        {"id", id}};
}

// The export's whole text travels as one JSON string under "json", which the command reads.
std::string args_with_text(const std::string& text) { return json_dump(json{{"json", text}}); }

TEST_F(WorkCommands, ImportStoresEachConversationAndCountsItAgainOnASecondImport) {
  std::string text = json_dump(json::array({
      chatgpt_conversation("c1", "Sourdough", 1714550000, {"feed it?", "daily"}),
      chatgpt_conversation("c2", "Lisbon", 1714560000, {"plan three days", "day one", "more"}),
      chatgpt_conversation("c3", "Tax", 1714570000, {"deadline?"}),
  }));
  // The count is the three conversations; c2's ended_at is its last message's time in
  // milliseconds, 1714560000 × 1000.
  EXPECT_EQ(call("import_export", args_with_text(text)).text, "3");
  Stmt st = db->prepare(
      "SELECT source, project, project_path, branch, active_minutes, turns, ended_at "
      "FROM sessions WHERE session_id = 'c2'");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "chatgpt");
  EXPECT_EQ(st.text(1), "chatgpt");
  EXPECT_EQ(st.text(2), "");
  EXPECT_EQ(st.text(3), "");
  EXPECT_EQ(st.int64(4), 0);
  EXPECT_EQ(st.int64(5), 3);
  EXPECT_EQ(st.int64(6), 1714560000000);
  // The seen fingerprint is made from the end time, the title and the stored turns, which lets a
  // second import of the same text find c2 unchanged.
  EXPECT_TRUE(is_seen(*db, "c2",
                      export_fingerprint(1714560000000, "Lisbon", session_messages(*db, "c2"))));

  // The second import answers 3 again but adds no rows: still three sessions and 2 + 3 + 1 = 6
  // messages.
  EXPECT_EQ(call("import_export", args_with_text(text)).text, "3");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 3);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages"), 6);

  // The words are searchable at once.
  json found = resolved("search_conversations", R"({"query": "three days", "limit": 5})")[0];
  ASSERT_GE(found.size(), 1u);
  EXPECT_EQ(found[0]["sessionId"], "c2");

  // A conversation of another source under the same id is left alone.
  session("taken", "claude-code", 5);
  std::string clash = json_dump(json::array(
      {chatgpt_conversation("taken", "Mine?", 1714580000, {"overwrite me"}),
       chatgpt_conversation("c4", "New", 1714590000, {"fresh"})}));
  // Only c4 counts; taken keeps its claude-code source and gets none of the export's turns.
  EXPECT_EQ(call("import_export", args_with_text(clash)).text, "1");
  EXPECT_EQ(session_source(*db, "taken"), "claude-code");
  EXPECT_TRUE(session_messages(*db, "taken").empty());
}

TEST_F(WorkCommands, ImportRefusesWhatIsNotAnExportAndStoresNothing) {
  // Two hundred thousand brackets of nesting, with no conversation in them.
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  std::string deep_in_export =
      R"([{"id":"x","mapping":{"n":{"message":{"author":{"role":"user"},"content":{"parts":[)" +
      std::string(10'000, '[') + std::string(10'000, ']') + "]}}}}}]";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not JSON", "conversations, but not JSON"},
      {"JSON of another kind", R"({"not": "an export"})"},
      {"an empty array", "[]"},
      {"nested deeply", deep},
      {"nested deeply inside an export", deep_in_export},
      {"cut short", R"([{"id":"x","mapping":{"n":{"message":{"author":{"role":"user"},)"},
      {"invalid UTF-8", "[\xff\xfe]"},
      {"only a system prompt",
       R"([{"id":"s","mapping":{"r":{"message":{"author":{"role":"system"},"content":{"parts":["You are"]}}}}}])"},
  };
  for (const Case& c : cases) {
    // Every case gives the same sentence, with or without an index, because the text is checked
    // before the index is opened.
    EXPECT_EQ(rejected("import_export", args_with_text(c.text)), kNotAnExport) << c.what;
    // Parsed before the index is opened: the same sentence without an index.
    EXPECT_EQ(rejected("import_export", args_with_text(c.text), false), kNotAnExport) << c.what;
  }
  // None of the refused texts left a session or a seen fingerprint behind.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM seen"), 0);

  std::string good = json_dump(json::array({chatgpt_conversation("c1", "T", 1000, {"hi"})}));
  // A valid export without an index is refused only at the open, and nothing is stored.
  EXPECT_EQ(rejected("import_export", args_with_text(good), false), "Could not open the index.");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), 0);
  // A number in place of the text, and arguments that are not an object, are refused while the
  // arguments are read.
  EXPECT_EQ(rejected("import_export", R"({"json": 7})"),
            "invalid args `json` for command `import_export`: invalid type: integer `7`, expected "
            "a string");
  EXPECT_EQ(rejected("import_export", "not an object"),
            "invalid args `json` for command `import_export`: command import_export missing "
            "required key json");
  // The index still opens and takes an import.
  EXPECT_TRUE(open_index());
  EXPECT_EQ(call("import_export", args_with_text(good)).text, "1");
}

TEST_F(WorkCommands, ImportRefusesATextOverTwoHundredMebibytesBeforeReadingIt) {
  // 200 × 1024 × 1024 bytes, the same limit the command checks.
  constexpr size_t kLimit = 209'715'200;
  // Exactly the limit: read (and found not to be an export); one byte more: refused unread.
  auto args = [](size_t bytes) { return R"({"json": ")" + std::string(bytes, 'x') + "\"}"; };
  EXPECT_EQ(rejected("import_export", args(kLimit)), kNotAnExport);
  EXPECT_EQ(rejected("import_export", args(kLimit + 1)),
            "That file is too large to be a conversation export.");
  // The size is checked before the index is opened, so the refusal is the same without one.
  EXPECT_EQ(rejected("import_export", args(kLimit + 1), false),
            "That file is too large to be a conversation export.");
}

// ---- recent_handovers, burn_meter ----

TEST_F(WorkCommands, RecentHandoversNewestFiftyWithWhatIsKnownOfTheirSessions) {
  EXPECT_EQ(resolved("recent_handovers"), json::array());
  session("known", "cursor", 1000, "/w/app");
  for (int i = 0; i < 60; i++)
    ASSERT_TRUE(record_handover(*db, i % 2 ? "known" : "gone-" + std::to_string(i), 1000 + i));
  json list = resolved("recent_handovers");
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[0]["madeAt"], 1059);
  // The newest fifty run from 1059 down to 1010; the ten oldest are left out.
  EXPECT_EQ(list[49]["madeAt"], 1010);
  std::string text = call("recent_handovers").text;
  EXPECT_EQ(text.substr(0, text.find("},{") + 2),
            R"([{"sessionId":"known","madeAt":1059,"title":"title known","source":"cursor",)"
            R"("project":"cursor"},)");
  // gone-58 has no stored session, so its title, source and project are empty.
  EXPECT_EQ(list[1], (json{{"sessionId", "gone-58"}, {"madeAt", 1058}, {"title", ""},
                           {"source", ""}, {"project", ""}}));
  EXPECT_EQ(resolved("recent_handovers", "{}", false), json::array());
}

TEST_F(WorkCommands, BurnMeterCountsWallsOfTheLastSevenDays) {
  const int64_t now = 1'800'000'000'000;
  clock.set_wall_ms(now);
  EXPECT_EQ(resolved("burn_meter"), json::array());
  const std::string notice = "You've hit your session limit · resets 5pm";
  struct Wall {
    const char* id;
    int64_t ended_at;
    uint32_t minutes;
    std::vector<Turn> turns;
  } walls[] = {
      {"w1", now - 3600'000, 10, {{"You", "go"}, {"Assistant", notice}}},
      {"w2", now - 86400'000, 40, {{"You", "go"}, {"Assistant", notice}}},
      {"w3", now - 604'800'000, 25, {{"You", "go"}, {"Assistant", notice}}},  // on the cutoff
      {"old", now - 8 * 86400'000LL, 1, {{"You", "go"}, {"Assistant", notice}}},
      {"went-on", now, 99, {{"Assistant", notice}, {"You", "go"}, {"Assistant", "done"}}},
  };
  for (const Wall& w : walls) {
    ASSERT_TRUE(put_session(*db, Session{w.id, "claude-code", "", "", "", "", w.ended_at,
                                         static_cast<uint32_t>(w.turns.size()), w.minutes}));
    ASSERT_TRUE(put_messages(*db, w.id, w.turns, "f"));
  }
  // w1, w2 and w3 make three walls of 10, 40 and 25 minutes, median 25; old is eight days back and
  // outside.
  EXPECT_EQ(call("burn_meter").text, R"([{"label":"Claude Code","walls":3,"medianMinutes":25}])");
  ASSERT_TRUE(put_session(*db, Session{"w4", "claude-code", "", "", "", "", now, 2, 30}));
  ASSERT_TRUE(put_messages(*db, "w4", walls[0].turns, "f"));
  // Four walls of 10, 25, 30 and 40 minutes answer 25, the lower of the two middle values.
  EXPECT_EQ(call("burn_meter").text, R"([{"label":"Claude Code","walls":4,"medianMinutes":25}])");
  // Thirty days later every wall is older than seven days.
  clock.set_wall_ms(now + 30LL * 86400'000);
  EXPECT_EQ(resolved("burn_meter"), json::array());
  EXPECT_EQ(resolved("burn_meter", "{}", false), json::array());
}

// ---- memory_profile ----

TEST_F(WorkCommands, MemoryProfileListsInstructionsAndTheTextToPaste) {
  EXPECT_EQ(call("memory_profile").text, R"([[],""])");
  const char* lines[][2] = {
      {"a", "Always use `pnpm` workspaces, never *npm* installs."},
      {"b", "Always use `pnpm` workspaces, never *npm* installs."},
      {"b", "Please fix the flaky test."},
      {"c", "Always use `pnpm` workspaces, never *npm* installs."},
  };
  int64_t t = 1000;
  for (const auto& l : lines) {
    // Each line is added to its session's existing turns and the whole list is written back, so b
    // ends up holding both of its lines.
    if (!session_exists(*db, l[0])) session(l[0], "claude-code", t++);
    std::vector<Turn> turns = session_messages(*db, l[0]);
    turns.push_back({"You", l[1]});
    ASSERT_TRUE(put_messages(*db, l[0], turns, "f"));
  }
  json answer = resolved("memory_profile");
  ASSERT_EQ(answer.size(), 2u);
  ASSERT_GE(answer[0].size(), 1u);
  // Markdown characters are written as typed.
  EXPECT_EQ(answer[0][0], (json{{"text", "Always use `pnpm` workspaces, never *npm* installs"},
                                {"conversations", 3}}));
  // The paste text is this heading and sentence, then one "- " line per listed instruction, in the
  // list's order.
  std::string want =
      "# How I work\n\nThings I have told assistants before, taken from my own conversations. "
      "Apply them unless I say otherwise.\n\n";
  for (const json& item : answer[0]) want += "- " + item["text"].get<std::string>() + "\n";
  EXPECT_EQ(answer[1], want);
  EXPECT_EQ(call("memory_profile", "{}", false).text, R"([[],""])");
}

TEST_F(WorkCommands, MemoryProfileKeepsTwentyFive) {
  // 30 distinct instructions, each said in two conversations.
  for (int i = 0; i < 30; i++) {
    std::string tag = std::to_string(100 + i);
    std::string rule = "Always check the folder f" + tag + "aa before f" + tag + "bb.";
    for (int k = 0; k < 2; k++) {
      std::string id = "p" + std::to_string(i) + "-" + std::to_string(k);
      session(id, "claude-code", 1000 + i);
      ASSERT_TRUE(put_messages(*db, id, {{"You", rule}}, "f"));
    }
  }
  json answer = resolved("memory_profile");
  // Thirty instructions found, each in two conversations, and twenty-five kept.
  ASSERT_EQ(answer[0].size(), 25u);
  std::string text = answer[1];
  // Four newlines belong to the heading and its sentence, one to each of the 25 items.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 25);
  EXPECT_TRUE(text.ends_with("- " + answer[0][24]["text"].get<std::string>() + "\n"));
}

}  // namespace
}  // namespace vorn::commands
