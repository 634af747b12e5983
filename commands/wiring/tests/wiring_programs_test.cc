// The wiring as a person and the other programs meet it: `vorn-dev invoke`
// writing Cursor's file, and the prompt hook installed by `set_recall` run
// the way Claude Code runs a UserPromptSubmit hook — its command string
// through `sh -c`, the hook's event as JSON on standard input.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/json/json_util.h"
#include "commands/wiring/tests/wiring_fixture.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
#include "tests/support/run_program.h"

namespace vorn::commands {
namespace {

namespace fs = std::filesystem;

std::string programs_folder() { return fs::canonical(testing::bin_dir()).string(); }

TEST(WiringPrograms, VornDevInvokeWritesCursorsFileExactly) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  testing::ProgramResult r = testing::run_program(
      {testing::bin_dir() + "/vorn-dev", "invoke", "connect_mcp", R"({"client":"cursor"})"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, json(home.at(".cursor/mcp.json")).dump() + "\n");
  std::string golden = testing::read_file(std::string(WIRING_FIXTURES) + "/cursor_mcp.json");
  golden.replace(golden.find("@VORN_MCP@"), 10, programs_folder() + "/vorn-mcp");
  EXPECT_EQ(testing::read_file(home.at(".cursor/mcp.json")), golden);

  // The same program reports the client connected.
  r = testing::run_program({testing::bin_dir() + "/vorn-dev", "invoke", "mcp_clients"});
  EXPECT_EQ(r.out, "[[\"cursor\",\"Cursor\",true]]\n");
}

const std::string kRetry =
    "the uploader retry queue keeps failed uploads and tries them again with exponential backoff";

class PromptHook : public WiringTest {
 protected:
  void SetUp() override {
    if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    Session past;
    past.session_id = "past-1";
    past.source = "codex";
    past.title = "Uploader retries";
    past.ended_at = 1717000000000;
    std::vector<Turn> turns = {{"You", "how should failed uploads be retried?"},
                               {"Assistant", kRetry}};
    past.turns = static_cast<uint32_t>(turns.size());
    ASSERT_TRUE(put_session(*db, past));
    ASSERT_TRUE(put_messages(*db, past.session_id, turns, "fixture"));
    testing::ProgramResult embed =
        testing::run_program({testing::bin_dir() + "/vorn-dev", "embed"}, model_env());
    ASSERT_EQ(embed.status, 0) << embed.err;
  }

  static testing::EnvChanges model_env() {
    return {{"VORN_EMBED_MODEL", std::string(VORN_TEST_MODELS_DIR) + "/bag.onnx"}};
  }

  // The hook's command as settings.json holds it, run as Claude Code runs it.
  testing::ProgramResult run_hook(const std::string& prompt) {
    std::optional<json> settings = parse_json(testing::read_file(home.at(".claude/settings.json")));
    EXPECT_TRUE(settings);
    if (!settings) return {};
    const json& hook = (*settings)["hooks"]["UserPromptSubmit"].back()["hooks"][0];
    EXPECT_EQ(hook["timeout"], 10);
    json event = {{"session_id", "current-session"},
                  {"transcript_path", home.at(".claude/projects/x/current-session.jsonl")},
                  {"cwd", home.path()},
                  {"permission_mode", "default"},
                  {"hook_event_name", "UserPromptSubmit"},
                  {"prompt", prompt}};
    std::string input = home.write("hook-event.json", event.dump());
    return testing::run_program({"/bin/sh", "-c", hook["command"].get<std::string>()}, model_env(),
                                input);
  }
};

TEST_F(PromptHook, InstalledHookPrintsRecalledTurns) {
  // Installed from a folder whose name a shell would otherwise split and unquote.
  std::string folder = home.at("Vorn's tools/bin $HOME `x`");
  fs::create_directories(folder);
  fs::create_symlink(programs_folder() + "/vorn-mcp", folder + "/vorn-mcp");
  context.paths.programs = folder;

  EXPECT_EQ(set_recall(true), "true");
  EXPECT_EQ(set_recall(true), "true");
  EXPECT_EQ(resolved("recall_status"), "true");

  testing::ProgramResult hit = run_hook(kRetry);
  ASSERT_EQ(hit.status, 0) << hit.err;
  EXPECT_EQ(hit.err, "");
  std::optional<json> out = parse_json(hit.out);
  ASSERT_TRUE(out) << hit.out;
  EXPECT_EQ((*out)["hookSpecificOutput"]["hookEventName"], "UserPromptSubmit");
  std::string context_text = (*out)["hookSpecificOutput"]["additionalContext"].get<std::string>();
  EXPECT_TRUE(context_text.starts_with("Vorn recalled this from the person's own past conversations"))
      << context_text;
  EXPECT_NE(context_text.find("- Codex, 29 May 2024, the assistant said:\n  \"" + kRetry + "\""),
            std::string::npos)
      << context_text;

  // A prompt about nothing in the index adds nothing; switched off, the hook is gone.
  testing::ProgramResult miss = run_hook("what is the capital city of a faraway country anyway");
  EXPECT_EQ(miss.status, 0);
  EXPECT_EQ(miss.out, "");
  EXPECT_EQ(set_recall(false), "true");
  EXPECT_EQ(resolved("recall_status"), "false");
  EXPECT_EQ(testing::read_file(home.at(".claude/settings.json")), "{}\n");
}

}  // namespace
}  // namespace vorn::commands
