// The prompt hook: its input, its text and output, and (with a test model)
// what it recalls.
#include "mcp/hook_recall.h"

#include <gtest/gtest.h>

#include "index/json_util.h"
#include "recall/machine_text.h"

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

}  // namespace
}  // namespace vorn
