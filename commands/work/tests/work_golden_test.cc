// Each command as a person calls it, `vorn-dev invoke NAME [JSON | @FILE]`,
// on one fixture home: agent files on disk, conversations, handovers and
// usage-limit stops in the index, and an export file imported through the
// command itself. The answers are kept in tests/fixtures/*.json (one line of
// compact JSON each); VORN_UPDATE_GOLDEN=1 writes them anew.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using fixtures::jl;
using testing::EnvChanges;
using testing::ProgramResult;

// Points the model at a path that does not exist, so a command run with these changes searches by
// words only; this is what invoke uses unless told otherwise.
const EnvChanges kWordsOnly = {{"VORN_EMBED_MODEL", "/nonexistent/model.onnx"}};
// The test model from the build's models folder; needed both by `vorn-dev embed` and by the search
// that finds turns by meaning.
const EnvChanges kBagModel = {{"VORN_EMBED_MODEL", VORN_TEST_MODELS_DIR "/bag.onnx"}};

// Runs `vorn-dev invoke` followed by the given arguments as its own process with the environment
// changes, and returns its exit status, stdout and stderr, so each call opens the index anew.
ProgramResult invoke(const std::vector<std::string>& args, const EnvChanges& env = kWordsOnly) {
  std::vector<std::string> argv = {testing::bin_dir() + "/vorn-dev", "invoke"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_program(argv, env);
}

// Builds one conversation shaped like a ChatGPT export: mapping nodes n0, n1, … whose roles
// alternate user (even index) and assistant (odd). Message i is timed `seconds - (count - 1 - i)`,
// so the last one falls on `seconds`. For example, two messages at 1767000100 get 1767000099 and
// 1767000100, and the conversation's create_time is 1767000040.
json chatgpt_conversation(const std::string& id, const std::string& title, double seconds,
                          const std::vector<std::string>& said) {
  json mapping = json::object();
  for (size_t i = 0; i < said.size(); i++)
    mapping["n" + std::to_string(i)] = {
        {"message",
         {{"author", {{"role", i % 2 ? "assistant" : "user"}}},
          {"create_time", seconds - static_cast<double>(said.size() - 1 - i)},
          {"content", {{"content_type", "text"}, {"parts", {said[i]}}}}}}};
  return {{"title", title}, {"create_time", seconds - 60}, {"update_time", seconds},
          {"mapping", mapping}, {"id", id}};
}

// Each test starts from a fresh temporary home holding agent files on disk and an index filled
// directly through the index functions rather than by an indexing pass.
class WorkGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    // The commands run through the built vorn-dev, so without its folder there is nothing to
    // invoke.
    if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
    write_agent_files();
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    fill_index(*db);
  }

  // A Claude Code session and a Codex session on disk.
  void write_agent_files() {
    // A Claude Code transcript in the project folder "-home-me-shop", made of an ai-title line,
    // one user prompt, one assistant reply and a last-prompt line.
    fixtures::claude_file(
        home, "7d3c1f0e-claude-shop",
        jl({{"type", "ai-title"}, {"aiTitle", "Checkout flow"}}) +
            jl(fixtures::claude_user("Make the checkout page remember the cart.",
                                     "2026-01-02T09:00:00Z", "/home/me/shop")) +
            jl(fixtures::claude_assistant(json::array({{{"type", "text"}, {"text", "Done."}}}),
                                          "2026-01-02T09:04:00Z", "/home/me/shop")) +
            jl({{"type", "last-prompt"},
                {"lastPrompt", "Make the checkout page remember the cart."}}),
        "-home-me-shop");
    std::string codex = fixtures::codex_file(
        home, "2026/01/01/rollout-api.jsonl",
        jl(fixtures::codex_meta("2026-01-01T08:00:00Z", "/home/me/api")) +
            jl(fixtures::codex_message("2026-01-01T08:00:01Z", "user", "add rate limits")) +
            jl(fixtures::codex_message("2026-01-01T08:02:00Z", "assistant", "added")));
    // Millisecond time matching the file's last message; the indexed Codex session in fill_index
    // carries the same value.
    fixtures::set_mtime(codex, 1767254520000);
  }

  void fill_index(Db& db) {
    // Stores the session row, then its turns under that session's id, tagged "fixture".
    auto put = [&](const Session& s, const std::vector<Turn>& turns) {
      ASSERT_TRUE(put_session(db, s));
      ASSERT_TRUE(put_messages(db, s.session_id, turns, "fixture"));
    };
    // Opens the first prompt of both shop sessions, so the same instruction stands in two
    // conversations.
    const std::string rule = "Always use pnpm workspaces, never npm installs.";
    put({"shop-1", "claude-code", "Cart", "shop", "/home/me/shop", "main", 1767340800000, 4, 12},
        {{"You", rule + " Keep the cart in local storage."},
         {"Assistant", "Stored the cart in local storage."},
         {"You", "Make sure the tests run before each commit."},
         {"Assistant", "Added a pre-commit hook."}});
    // Its turns hold "login timeout", the words the golden search looks for.
    put({"shop-2", "cursor", "Login", "shop", "/home/me/shop", "", 1767344400000, 2, 30},
        {{"You", rule + " Fix the login timeout."},
         {"Assistant", "Fixed the login timeout in the billing service."}});
    // The indexing pass stored the Codex session too.
    put({"rollout-api", "codex", "add rate limits", "api", "/home/me/api", "", 1767254520000, 2, 2},
        {{"You", "add rate limits"}, {"Assistant", "added"}});
    put({"sandbox", "cowork", "Sandbox", "abc", "/sessions/abc", "", 1767000000000, 9, 1},
        {{"You", "Please use tabs for the login form."}, {"Assistant", "ok"}});
    put({"odd-1", "perplexity", "Flights", "perplexity", "", "", 1767000001000, 2, 0},
        {{"You", "Cheap flights to Lisbon?"}, {"Assistant", "Try midweek."}});
    // Two sessions that stopped on a usage limit this week, one that went on.
    auto ago = [](int64_t minutes) {
      using namespace std::chrono;
      return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() -
             minutes * 60'000;
    };
    const std::string notice = "You've hit your session limit · resets 5pm";
    // wall-1 and wall-2 end on the limit notice; went-on has the notice first, then a prompt and a
    // further reply.
    put({"wall-1", "claude-code", "", "", "", "", ago(60), 2, 40},
        {{"You", "go on"}, {"Assistant", notice}});
    put({"wall-2", "claude-code", "", "", "", "", ago(24 * 60), 2, 10},
        {{"You", "go on"}, {"Assistant", notice}});
    put({"went-on", "claude-code", "", "", "", "", ago(30), 3, 50},
        {{"Assistant", notice}, {"You", "go on"}, {"Assistant", "finished"}});
    // Handover times are in seconds: 1767341000 is 200 s after shop-1's 1767340800000 ms. The
    // second handover names a session that was never stored.
    ASSERT_TRUE(record_handover(db, "shop-1", 1767341000));
    ASSERT_TRUE(record_handover(db, "never-indexed", 1767342000));
  }

  // The answer matches the kept one (or becomes it).
  void expect_golden(const std::string& name, const ProgramResult& r) {
    // Status is checked first so a failing command shows its stderr rather than a mismatch of
    // outputs.
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    std::string path = std::string(VORN_WORK_FIXTURES) + "/" + name + ".json";
    // Only the variable's presence counts, so even an empty value rewrites the file with the raw
    // output and skips the comparison.
    if (std::getenv("VORN_UPDATE_GOLDEN")) {
      std::ofstream(path, std::ios::binary) << r.out;
      return;
    }
    // Compared byte for byte, trailing newline included.
    EXPECT_EQ(r.out, testing::read_file(path)) << name;
  }

  testing::TempHome home;
};

TEST_F(WorkGolden, EachCommandAnswersThroughVornDev) {
  // The file holds an argument object whose "json" member is the export array serialized to a
  // string; `@` makes invoke read the arguments from that file. gpt-3 has a user message and no
  // reply.
  std::string export_file = home.write(
      "import-args.json",
      json_dump(json{{"json", json_dump(json::array(
                                  {chatgpt_conversation("gpt-1", "Sourdough", 1767000100,
                                                        {"How often should I feed my starter?",
                                                         "Once a day at room temperature."}),
                                   chatgpt_conversation("gpt-2", "Tax", 1767000200,
                                                        {"Always answer in British English.",
                                                         "Understood."}),
                                   chatgpt_conversation("gpt-3", "Trip", 1767000300,
                                                        {"Plan three days in Lisbon."})}))}}));
  // Imported twice: counted both times, stored once.
  expect_golden("import_export", invoke({"import_export", "@" + export_file}));
  // The same golden for the second run: its answer must not differ from the first import's.
  expect_golden("import_export", invoke({"import_export", "@" + export_file}));

  expect_golden("recent_work", invoke({"recent_work", R"({"limit": 50})"}));
  expect_golden("projects", invoke({"projects"}));
  expect_golden("index_stats", invoke({"index_stats"}));
  expect_golden("search_conversations",
                invoke({"search_conversations", R"({"query": "login timeout", "limit": 50})"}));
  expect_golden("recent_handovers", invoke({"recent_handovers"}));
  expect_golden("burn_meter", invoke({"burn_meter"}));
  expect_golden("memory_profile", invoke({"memory_profile"}));

  // Words that occur nowhere find nothing by words.
  ProgramResult none =
      invoke({"search_conversations", R"({"query": "zanzibar", "limit": 50})"});
  // An empty list and a count of zero.
  EXPECT_EQ(none.out, "[[],0]\n");

  // With the model, the process loads it once and searches by meaning as well:
  // a turn that shares no word with the query is found.
  ASSERT_EQ(testing::run_program({testing::bin_dir() + "/vorn-dev", "embed"}, kBagModel).status, 0);
  expect_golden("search_conversations.meaning",
                invoke({"search_conversations", R"({"query": "starter feeding", "limit": 3})"},
                       kBagModel));
}

TEST_F(WorkGolden, BadInputAnswersAndLeavesTheIndexWhole) {
  // A null `out` leaves stdout unchecked; `err` is always compared, an empty string meaning
  // nothing on stderr.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {{"import_export", R"({"json": ""})"}, 2, "",
       "That does not look like a conversation export. Vorn reads the conversations.json from "
       "Claude or ChatGPT, and the My Activity file from Google Takeout.\n"},
      {{"import_export", R"({"json": "{\"not\": \"an export\"}"})"}, 2, "",
       "That does not look like a conversation export. Vorn reads the conversations.json from "
       "Claude or ChatGPT, and the My Activity file from Google Takeout.\n"},
      {{"import_export", "{}"}, 2, "",
       "invalid args `json` for command `import_export`: command import_export missing required "
       "key json\n"},
      {{"search_conversations", R"({"query": "../x", "limit": 5})"}, 0, "[[],0]\n", ""},
      {{"recent_work", R"({"limit": 500})"}, 0, nullptr, ""},
      {{"index_stats"}, 0, "[8,19]\n", ""},
  };
  // The cases run in order on one index, so the last one, index_stats giving [8,19], shows the
  // failed imports stored nothing: 8 matches the sessions put in fill_index and 19 their turns,
  // 4+2+2+2+2+2+2+3.
  for (const Case& c : cases) {
    ProgramResult r = invoke(c.args);
    // The command name plus its first argument, to tell failing cases apart.
    std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << what;
    // Only the recent_work call with limit 500 skips this; its status and empty stderr are still
    // checked.
    if (c.out) {
      EXPECT_EQ(r.out, c.out) << what;
    }
    EXPECT_EQ(r.err, c.err) << what;
  }
}

}  // namespace
}  // namespace vorn
