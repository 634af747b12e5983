// The indexing pass and recent work as a person drives them: `vorn-dev index`
// and `vorn-dev recent --json` on a fixture home.
#include <gtest/gtest.h>

#include "tests/support/agent_fixtures.h"
#include "tests/support/run_program.h"

namespace vorn {
namespace {

using fixtures::claude_assistant;
using fixtures::claude_file;
using fixtures::claude_user;
using fixtures::jl;

TEST(VornDevIndex, StoresThenNothingThenTheAppendedTranscript) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  std::string lines = jl({{"type", "ai-title"}, {"aiTitle", "Fix login"}}) +
                      jl(claude_user("why does login fail", "2026-01-01T10:00:00Z")) +
                      jl(claude_assistant("the token expired", "2026-01-01T10:00:05Z"));
  std::string path = claude_file(home, "c1", lines);
  claude_file(home, "c2",
              jl({{"type", "ai-title"}, {"aiTitle", "Other"}}) +
                  jl(claude_user("hello", "2026-01-01T09:00:00Z")));

  int status = 0;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("stored 2 (2 new, 0 changed)"), std::string::npos) << out;
  out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_NE(out.find("stored 0 (0 new, 0 changed), unchanged 2"), std::string::npos) << out;

  claude_file(home, "c1", lines + jl(claude_user("and now?", "2026-01-01T10:05:00Z")));
  out = testing::run_vorn_dev({"index"}, &status);
  EXPECT_NE(out.find("changed   claude-code c1"), std::string::npos) << out;
  EXPECT_NE(out.find("stored 1 (0 new, 1 changed)"), std::string::npos) << out;

  out = testing::run_vorn_dev({"recent", "--json"}, &status);
  EXPECT_EQ(status, 0);
  std::optional<json> list = parse_json(out);
  ASSERT_TRUE(list && list->is_array() && list->size() == 2) << out;
  EXPECT_EQ(json_dump((*list)[0]),
            R"({"activeMinutes":5,"branch":"main","endedAt":1767261900000,)"
            R"("lastPrompt":"","project":"/home/me/app","projectName":"app","sessionId":"c1",)"
            R"("source":"claude-code","title":"Fix login","turns":2})");
  // Key order as written (json sorts them on parsing, so look at the text).
  EXPECT_TRUE(out.starts_with(R"([{"sessionId":"c1","project":"/home/me/app","projectName")"))
      << out;
}

}  // namespace
}  // namespace vorn
