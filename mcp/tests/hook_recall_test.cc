// The prompt hook: its input, its text and output, and (with a test model)
// what it recalls.
#include "mcp/hook_recall.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "base/json/json_util.h"
#include "base/text/one_line.h"
#include "index/index_db.h"
#include "index/turn_writing.h"
#include "mcp/tests/child_process.h"
#include "mcp/tests/index_fixture.h"
#include "recall/embed/semantic.h"
#include "recall/text/machine_text.h"

namespace vorn {
namespace {

TEST(HookInput, PromptCwdAndSession) {
  struct Case {
    const char* input;
    std::optional<std::string> prompt;
  };
  for (const Case& c : {
           Case{R"({"prompt":"fix the build"})", "fix the build"},
           Case{R"({"user_prompt":"a b c d","prompt":"other"})", "a b c d"},
           Case{R"({"user_prompt":5,"prompt":"other"})", std::nullopt},
           Case{R"({"user_prompt":null,"prompt":"other"})", std::nullopt},
           Case{R"({"prompt":["x"]})", std::nullopt},
           Case{R"({"cwd":"/p"})", std::nullopt},
           Case{R"(["prompt"])", std::nullopt},
           Case{"", std::nullopt},
           Case{"not json", std::nullopt},
       }) {
    std::optional<HookInput> in = parse_hook_input(c.input);
    EXPECT_EQ(in ? std::optional<std::string>(in->prompt) : std::nullopt, c.prompt) << c.input;
  }
  std::optional<HookInput> in = parse_hook_input(
      R"({"prompt":"p","cwd":"/work/a","session_id":"s1","hook_event_name":"UserPromptSubmit"})");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->cwd, "/work/a");
  EXPECT_EQ(in->session_id, "s1");
  in = parse_hook_input(R"({"prompt":"p","cwd":7,"session_id":null})");
  ASSERT_TRUE(in);
  EXPECT_FALSE(in->cwd);
  EXPECT_FALSE(in->session_id);
}

TEST(RecallText, HeaderAndAttributedQuotes) {
  std::vector<RecallPassage> passages(3);
  passages[0].source = "claude-code";
  passages[0].role = "You";
  passages[0].passage = "keep the retry state\nin SQLite";
  passages[0].ended_at = 0;
  passages[1].source = "codex";
  passages[1].role = "Assistant";
  passages[1].passage = "done";
  passages[1].ended_at = 86400000;
  passages[2].source = "mystery-tool";
  passages[2].role = "Exchange";
  passages[2].passage = "both";
  passages[2].ended_at = 1717000000000;
  EXPECT_EQ(recall_text(passages),
            std::string(kRecallHeader) +
                "\n- Claude Code, 1 Jan 1970, they said:\n  \"keep the retry state in SQLite\"\n"
                "\n- Codex, 2 Jan 1970, the assistant said:\n  \"done\"\n"
                "\n- mystery-tool, 29 May 2024, the assistant said:\n  \"both\"\n");
  // The header's opening is a machine-text marker, so a pasted recall is never recalled.
  EXPECT_TRUE(is_machine_text(recall_text({})));
}

TEST(HookOutput, CompactWithKeysInOrder) {
  EXPECT_EQ(hook_output("a \"q\"\n"),
            R"({"hookSpecificOutput":{"additionalContext":"a \"q\"\n",)"
            R"("hookEventName":"UserPromptSubmit"}})");
}

// ---- recall with the bag-of-ids test model ----

std::string bag_model() { return std::string(VORN_TEST_MODELS_DIR) + "/bag.onnx"; }

const EmbeddingModel* the_bag_model() {
  static EmbeddingModelPtr model = load_model_from(bag_model());
  return model.get();
}
const EmbeddingModel* no_model() { return nullptr; }

Session past(const std::string& id, const std::string& source, const std::string& project_path,
             int64_t ended_at) {
  Session s;
  s.session_id = id;
  s.source = source;
  s.title = "Title " + id;
  s.project_path = project_path;
  s.project = project_path.empty() ? "" : "p";
  s.ended_at = ended_at;
  return s;
}

const std::string kRetry =
    "the uploader retry queue keeps failed uploads and tries them again with exponential backoff";

struct RecallFixture : testing::IndexFixture {
  void embed() {
    ASSERT_TRUE(the_bag_model());
    embed_pass(db, *the_bag_model());
  }
  std::optional<std::string> recall(const json& event) {
    return hook_recall(json_dump(event), &db, the_bag_model);
  }
};

int entries(const std::string& output) {
  std::optional<json> v = parse_json(output);
  std::string text = (*v)["hookSpecificOutput"]["additionalContext"].get<std::string>();
  int n = 0;
  for (size_t at = text.find("\n- "); at != std::string::npos; at = text.find("\n- ", at + 1)) n++;
  return n;
}

TEST(HookRecall, RecallsRelatedTurnsAndNothingForUnrelatedPrompts) {
  RecallFixture fx;
  fx.add(past("a", "claude-code", "/work/up", 86400000),
         {{"You", kRetry}, {"Assistant", "sure, a table of pending uploads with their next attempt time"}});
  fx.embed();
  std::optional<std::string> out = fx.recall({{"prompt", kRetry}, {"cwd", "/work/up"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, hook_output(std::string(kRecallHeader) + "\n- Claude Code, 2 Jan 1970, they said:\n  \"" +
                              kRetry + "\"\n"));
  EXPECT_FALSE(fx.recall({{"prompt", "zebra giraffe penguin walrus lemur"}}));
  // Three words are not enough to go on; the model is never asked.
  EXPECT_FALSE(hook_recall(json_dump(json{{"prompt", "uploader retry queue"}}), &fx.db, nullptr));
  EXPECT_FALSE(hook_recall(json_dump(json{{"prompt", kRetry}}), &fx.db, no_model));
  EXPECT_FALSE(hook_recall(json_dump(json{{"prompt", kRetry}}), nullptr, the_bag_model));
  EXPECT_FALSE(hook_recall("", &fx.db, the_bag_model));
}

int model_asked = 0;
const EmbeddingModel* counted_bag_model() {
  model_asked++;
  return the_bag_model();
}

TEST(HookRecall, NeedsFourWordsBeforeAskingForTheModel) {
  RecallFixture fx;
  fx.add(past("a", "codex", "", 1), {{"You", "uploader retry queue backoff"}});
  fx.embed();
  struct Case {
    const char* prompt;
    bool searched;
  };
  for (const Case& c : {Case{"uploader retry queue", false},
                        Case{"  uploader\n retry\tqueue  ", false},
                        Case{"uploader retry queue backoff", true},
                        Case{"uploader\u3000retry queue backoff", true}}) {
    model_asked = 0;
    std::optional<std::string> out =
        hook_recall(json_dump(json{{"prompt", c.prompt}}), &fx.db, counted_bag_model);
    EXPECT_EQ(model_asked, c.searched ? 1 : 0) << c.prompt;
    if (!c.searched) {
      EXPECT_FALSE(out) << c.prompt;
    }
  }
}

Db* index_given = nullptr;
int index_asked = 0;
Db* counted_index() {
  index_asked++;
  return index_given;
}

TEST(HookRecall, OpensTheIndexOnlyForASearchAndFindsWhatAnOpenOneGives) {
  RecallFixture fx;
  fx.add(past("a", "codex", "", 1), {{"You", kRetry}});
  fx.embed();
  struct Case {
    std::string input;
    bool searched;
    bool found;
  };
  for (const Case& c : {Case{json_dump(json{{"prompt", "uploader retry queue"}}), false, false},
                        Case{"not json", false, false},
                        Case{json_dump(json{{"prompt", kRetry}}), true, true},
                        Case{json_dump(json{{"prompt", "zebra giraffe penguin walrus"}}), true,
                             false}}) {
    index_given = &fx.db;
    index_asked = 0;
    std::optional<std::string> out = hook_recall_opening(c.input, counted_index, the_bag_model);
    EXPECT_EQ(index_asked, c.searched ? 1 : 0) << c.input;
    EXPECT_EQ(out.has_value(), c.found) << c.input;
    EXPECT_EQ(out, hook_recall(c.input, &fx.db, the_bag_model)) << c.input;
    // An index that cannot be opened gives nothing.
    index_given = nullptr;
    EXPECT_FALSE(hook_recall_opening(c.input, counted_index, the_bag_model)) << c.input;
  }
  EXPECT_FALSE(hook_recall_opening(json_dump(json{{"prompt", kRetry}}), nullptr, the_bag_model));
  EXPECT_FALSE(hook_recall_opening(json_dump(json{{"prompt", kRetry}}), counted_index, nullptr));
}

TEST(HookRecall, SkipsTheCurrentSessionMachineTextAndRepeats) {
  RecallFixture fx;
  fx.add(past("current", "codex", "", 3), {{"You", kRetry}});
  fx.add(past("pasted", "codex", "", 3),
         {{"You", std::string(kRecallHeader) + kRetry}, {"Assistant", "<system-reminder> " + kRetry}});
  fx.add(past("one", "codex", "", 2), {{"Assistant", kRetry + " today"}});
  fx.add(past("two", "cursor", "", 1), {{"Exchange", kRetry + " again"}});
  fx.embed();
  std::optional<std::string> out = fx.recall({{"prompt", kRetry}, {"session_id", "current"}});
  ASSERT_TRUE(out);
  // "one" and "two" share far more than 80 % of their words: one passage.
  EXPECT_EQ(entries(*out), 1);
  EXPECT_NE(out->find("Codex, 1 Jan 1970, the assistant said"), std::string::npos) << *out;
}

TEST(HookRecall, StaysInTheProjectAndTakesAtMostThree) {
  RecallFixture fx;
  // Close enough to the prompt, and different enough from each other to be no repeats.
  const char* extras[] = {"apple river stone cloud music", "table window garden paper light",
                          "orange silver mountain forest ocean", "pencil carpet bridge engine tower",
                          "yellow summer winter autumn spring"};
  int i = 0;
  for (const char* extra : extras) {
    fx.add(past("in-" + std::to_string(i), "codex", i % 2 ? "" : "/work/up", 10 + i),
           {{"You", kRetry + " " + extra}});
    i++;
  }
  fx.add(past("other", "codex", "/work/elsewhere", 99), {{"You", kRetry}});
  fx.embed();
  std::optional<std::string> out = fx.recall({{"prompt", kRetry}, {"cwd", "/work/up"}});
  ASSERT_TRUE(out);
  EXPECT_EQ(entries(*out), 3);
  std::optional<std::string> elsewhere = fx.recall({{"prompt", kRetry}, {"cwd", "/work/elsewhere"}});
  ASSERT_TRUE(elsewhere);
  // The other project's turn and the unscoped ones, not those of /work/up.
  EXPECT_EQ(elsewhere->find("apple"), std::string::npos);
  EXPECT_EQ(elsewhere->find("orange"), std::string::npos);
  EXPECT_NE(out->find("apple"), std::string::npos);
}

TEST(RecallPassages, SimilarityFloor) {
  testing::IndexFixture fx;
  fx.add(past("s", "codex", "", 1), {{"You", "first turn text here"}, {"Assistant", "second turn text"}});
  std::vector<VectorCandidate> candidates = {
      {{"s", 0}, 0, 0.549f}, {{"s", 1}, 0, 0.55f}, {{"s", 7}, 0, 0.9f}, {{"gone", 0}, 0, 0.9f}};
  RecallWalk walk;
  walk.candidates = &candidates;
  std::optional<RecallPassage> p = recall_passages(walk, fx.db);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ord, 1);
  EXPECT_EQ(p->role, "Assistant");
  EXPECT_FALSE(recall_passages(walk, fx.db));  // ord out of range, no session row
}

// A recalled passage is redacted once, where it is cut from its turn; the
// text made of it shows the passage as it came, never a label of the
// redaction taken for a credential in its turn.
TEST(RecallPassages, RedactedOnceWhateverTheCredential) {
  // Split so that no scanner takes this file for a leak.
  const std::vector<std::string> turns = {
      "the deploy key is " + std::string("sk-ant-") + "api03-" + std::string(40, 'Q'),
      // A label after a secret-sounding name reads as a value of its own.
      "api_key=" + std::string("sk-ant-") + "api03-" + std::string(40, 'Q'),
      "export API_KEY=hunter2-staging-only",
      "aws " + std::string("AKIA") + "Z7QX4MPL2RWT5NBV in the env",
      "export STRIPE_KEY=" + std::string("sk_live_") + std::string(24, 'x'),
      "password: correct-horse-battery-staple",
      std::string("-----BEGIN ") + "PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END " +
          "PRIVATE KEY-----",
      "Authorization: Bearer " + std::string("eyJhbGciOiJIUzI1NiJ9") + ".eyJzdWIiOiIxIn0.c2lnbmF0dXJl",
  };
  for (const std::string& body : turns) {
    testing::IndexFixture fx;
    fx.add(past("s", "codex", "", 1), {{"You", body}});
    std::vector<VectorCandidate> candidates = {{{"s", 0}, 0, 0.9f}};
    RecallWalk walk;
    walk.candidates = &candidates;
    std::optional<RecallPassage> p = recall_passages(walk, fx.db);
    ASSERT_TRUE(p) << body;
    EXPECT_NE(p->passage.find("[redacted: "), std::string::npos) << p->passage;
    std::string text = recall_text({*p});
    EXPECT_NE(text.find("\"" + on_one_line(p->passage) + "\""), std::string::npos) << text;
    EXPECT_EQ(text.find("[redacted: [redacted"), std::string::npos) << text;
    size_t labels = 0;
    for (size_t at = text.find("[redacted: "); at != std::string::npos;
         at = text.find("[redacted: ", at + 1))
      labels++;
    size_t in_passage = 0;
    for (size_t at = p->passage.find("[redacted: "); at != std::string::npos;
         at = p->passage.find("[redacted: ", at + 1))
      in_passage++;
    EXPECT_EQ(labels, in_passage) << text;
  }
}

// An index under the (temporary) home with one embedded turn the kRetry prompt recalls.
void store_recallable_turn() {
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  Session s = past("a", "claude-code", "", 5);
  s.turns = 1;
  ASSERT_TRUE(put_session(*db, s));
  ASSERT_TRUE(put_messages(*db, "a", {{"You", kRetry}}, "f"));
  embed_pass(*db, *the_bag_model());
}

TEST(HookProgram, PrintsOneLineOrNothing) {
  testing::TempHome home;
  store_recallable_turn();
  std::vector<std::string> env = {"VORN_EMBED_MODEL=" + bag_model()};
  testing::ProgramRun hit = testing::run_program(
      "vorn-mcp", {"hook", "recall"}, home.path(), json_dump(json{{"prompt", kRetry}}), env);
  EXPECT_EQ(hit.status, 0);
  EXPECT_EQ(hit.err, "");
  EXPECT_TRUE(hit.out.starts_with(R"({"hookSpecificOutput":{"additionalContext":"Vorn recalled)"));
  EXPECT_EQ(hit.out.find('\n'), hit.out.size() - 1);
  testing::ProgramRun miss = testing::run_program(
      "vorn-mcp", {"hook", "recall"}, home.path(),
      json_dump(json{{"prompt", "zebra giraffe penguin walrus lemur"}}), env);
  EXPECT_EQ(miss.status, 0);
  EXPECT_EQ(miss.out, "");
  testing::ProgramRun bad = testing::run_program("vorn-mcp", {"hook", "recall"}, home.path(),
                                                 "\xff\xfe not utf-8", env);
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.out + bad.err, "");
}

// The event as an agent writes it, `bytes` long: its prompt says kRetry over
// and over (as a pasted log repeats itself).
std::string padded_event(size_t bytes) {
  std::string event = json_dump(json{{"prompt", ""}});
  std::string prompt;
  while (event.size() + prompt.size() < bytes) prompt += kRetry + " ";
  prompt.resize(bytes - event.size());
  event.insert(event.size() - 2, prompt);
  return event;
}

// A prompt within the bound is searched; one beyond it (a large paste) gets
// no context, and its event is still read to the end, so the agent writing it
// is never cut off.
TEST(HookProgram, AnEventBeyondTheBoundGetsNothingAndIsReadToItsEnd) {
  testing::TempHome home;
  store_recallable_turn();
  std::vector<std::string> env = {"VORN_EMBED_MODEL=" + bag_model()};
  struct Case {
    size_t bytes;
    bool recalled;
  };
  for (Case c : {Case{kHookInputBytes, true}, Case{kHookInputBytes + 1, false},
                 Case{4 * kHookInputBytes, false}}) {
    std::string event = padded_event(c.bytes);
    ASSERT_EQ(event.size(), c.bytes);
    ASSERT_TRUE(parse_json(event));
    testing::ProgramRun run = testing::run_program("vorn-mcp", {"hook", "recall"}, home.path(),
                                                   event, env);
    EXPECT_EQ(run.status, 0) << c.bytes;
    EXPECT_EQ(run.err, "") << c.bytes;
    EXPECT_EQ(!run.out.empty(), c.recalled) << c.bytes;
  }
  // Written through a pipe, as the agent does: every byte is taken.
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  testing::McpChild hook({testing::bin_dir() + "/vorn-mcp", "hook", "recall"}, home.path(), env);
  ASSERT_TRUE(hook.running());
  EXPECT_TRUE(hook.send(padded_event(4 * kHookInputBytes)));
  EXPECT_EQ(hook.finish(), 0);
  sigaction(SIGPIPE, &before, nullptr);
}

TEST(HookProgram, ExitsQuietlyWhenNobodyReadsItsOutput) {
  testing::TempHome home;
  store_recallable_turn();
  testing::McpChild hook({testing::bin_dir() + "/vorn-mcp", "hook", "recall"}, home.path(),
                         {"VORN_EMBED_MODEL=" + bag_model()});
  ASSERT_TRUE(hook.running());
  hook.close_output();  // the agent gave up on the hook before it answered
  ASSERT_TRUE(hook.send(json_dump(json{{"prompt", kRetry}})));
  EXPECT_EQ(hook.finish(), 0);
  EXPECT_EQ(hook.stderr_text(), "");
}

}  // namespace
}  // namespace vorn
