// A transcript edited in place after it was indexed (a pasted secret scrubbed
// with sed, a turn shortened, the working folder renamed), by another
// program as a person does it, and with the file's time put back, is read
// again by the next pass: the old text is gone from every exit (a search,
// and a vorn-mcp server that searched before the change: search_history and
// get_conversation), and the new text is found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/json/json_util.h"
#include "mcp/tests/child_process.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using fixtures::claude_assistant;
using fixtures::claude_user;
using fixtures::codex_message;
using fixtures::codex_meta;
using fixtures::jl;
using testing::McpChild;
using testing::TempHome;

std::string bag_model() { return std::string(VORN_TEST_MODELS_DIR) + "/bag.onnx"; }

json said(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

// A Claude Code session and a Codex session, one compact JSON object a line
// as the agents write them.
void write_sessions(TempHome& home, std::string& claude, std::string& codex) {
  const std::string cwd = "/home/me/billing-old";
  claude = fixtures::claude_file(
      home, "claude-edit",
      jl({{"type", "custom-title"}, {"customTitle", "Deploy the billing service"}}) +
          jl(claude_user("Deploy it with the phrase plumtree-orbit-5521 please",
                         "2026-03-02T10:00:00.000Z", cwd)) +
          jl(claude_assistant(said("Deploying now with that phrase."), "2026-03-02T10:01:00.000Z",
                              cwd)) +
          jl(claude_user("Explain the retry policy in great detail with examples and examples",
                         "2026-03-02T10:05:00.000Z", cwd)) +
          jl(claude_assistant(said("Three attempts with backoff."), "2026-03-02T10:06:00.000Z",
                              cwd)),
      "-home-me-billing-old");
  codex = fixtures::codex_file(
      home, "2026/03/02/codex-edit.jsonl",
      jl(codex_meta("2026-03-02T11:00:00Z", "/home/me/api")) +
          jl(codex_message("2026-03-02T11:00:01Z", "user", "use the fruit mangosteen-4455 here")) +
          jl(codex_message("2026-03-02T11:00:02Z", "assistant", "Configured the client.")));
}

void run(std::vector<std::string> argv) {
  testing::ProgramResult r = testing::run_program(argv);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

// One pass and one embedding catch-up, as the application's monitor runs them.
void index_and_embed(TempHome& home, const std::vector<std::string>& env) {
  testing::ProgramRun indexed = testing::run_program("vorn-dev", {"index"}, home.path(), "");
  ASSERT_EQ(indexed.status, 0) << indexed.out << indexed.err;
  ASSERT_EQ(testing::run_program("vorn-dev", {"embed"}, home.path(), "", env).status, 0);
}

// What every exit says about a word: the application's search, and the
// running server's search_history and get_conversation of both sessions.
std::string exits(TempHome& home, McpChild& server, int& id, const std::string& word,
                  const std::vector<std::string>& env) {
  std::string all = testing::run_program("vorn-dev", {"search", word}, home.path(), "", env).out;
  auto call = [&](const std::string& tool, const json& args) {
    json req = {{"id", ++id},
                {"jsonrpc", "2.0"},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", args}}}};
    std::optional<std::string> line = server.request(json_dump(req), 60000);
    EXPECT_TRUE(line) << tool;
    return line.value_or("");
  };
  all += call("search_history", {{"query", word}});
  for (const char* session : {"claude-edit", "codex-edit"})
    all += call("get_conversation", {{"session_id", session}});
  return all;
}

// Until the file system's clock has moved past the file's last change, so
// that an edit made now shows in the file's status-change time.
void after_a_tick(const std::string& file, const std::string& probe) {
  struct stat was {};
  ASSERT_EQ(stat(file.c_str(), &was), 0);
  for (int i = 0; i < 500; i++) {
    std::ofstream(probe) << "x";
    struct stat now {};
    if (stat(probe.c_str(), &now) == 0 &&
        (now.st_mtim.tv_sec != was.st_ctim.tv_sec || now.st_mtim.tv_nsec != was.st_ctim.tv_nsec))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  FAIL() << "the clock did not move";
}

struct Edit {
  const char* name;
  bool codex;  // which file
  // The programs a person runs; "%" is the file, "@" the bytes to write.
  std::vector<std::vector<std::string>> tools;
  std::string bytes;  // for a tool that writes bytes from a file
  std::string query;  // a word of `gone` (a search answer names its query)
  std::string gone;
  std::string found;
};

TEST(EditedTranscripts, TheOldTextIsGoneFromEveryExitAfterThePass) {
  TempHome home;
  std::vector<std::string> env = {"VORN_EMBED_MODEL=" + bag_model()};
  std::string claude, codex;
  write_sessions(home, claude, codex);
  ASSERT_NO_FATAL_FAILURE(index_and_embed(home, env));

  McpChild server(home.path(), env);
  ASSERT_TRUE(server.running());
  int id = 0;
  ASSERT_TRUE(server.request(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"));
  // Each edit keeps the number of turns and the last turn's time, and puts
  // the file's modification time back as it was.
  const std::string ref = home.at("ref");
  const Edit edits[] = {
      {"an earlier turn scrubbed, same length",
       false,
       {{"/usr/bin/sed", "-i", "s/plumtree-orbit-5521/redacted-words-0000/", "%"}},
       "",
       "plumtree",
       "plumtree-orbit-5521",
       "redacted"},
      {"a turn shortened",
       false,
       {{"/usr/bin/sed", "-i", "s/ in great detail with examples and examples//", "%"}},
       "",
       "examples",
       "with examples and examples",
       "Explain the retry policy"},
      {"the working folder renamed",
       false,
       {{"/usr/bin/sed", "-i", "s#/home/me/billing-old#/home/me/billing-new#g", "%"}},
       "",
       "billing",
       "billing-old",
       "billing-new"},
      // Overwritten where it stands (same file, same length), as an editor
      // that writes in place does.
      {"a Codex turn overwritten in place",
       true,
       {{"/usr/bin/dd", "if=@", "of=%", "conv=notrunc", "status=none", "bs=1", "seek=@seek"}},
       "persimmon-00000",
       "mangosteen",
       "mangosteen-4455",
       "persimmon"},
  };
  // Everything to be scrubbed is found before it is.
  for (const Edit& e : edits)
    EXPECT_NE(exits(home, server, id, e.query, env).find(e.gone), std::string::npos) << e.gone;

  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    const std::string& file = e.codex ? codex : claude;
    run({"/usr/bin/cp", "-p", file, ref});  // keeps the time to put back
    ASSERT_NO_FATAL_FAILURE(after_a_tick(file, home.at("probe")));
    std::string bytes_file = home.at("bytes");
    std::ofstream(bytes_file) << e.bytes;
    for (std::vector<std::string> argv : e.tools) {
      for (std::string& a : argv) {
        if (a == "%") a = file;
        if (a == "of=%") a = "of=" + file;
        if (a == "if=@") a = "if=" + bytes_file;
        if (a == "seek=@seek") {
          std::string text = testing::read_file(file);
          a = "seek=" + std::to_string(text.find(e.gone));
        }
      }
      run(argv);
    }
    run({"/usr/bin/touch", "-r", ref, file});
    ASSERT_NO_FATAL_FAILURE(index_and_embed(home, env));

    std::string gone = exits(home, server, id, e.query, env);
    EXPECT_EQ(gone.find(e.gone), std::string::npos) << gone;
    std::string found = exits(home, server, id, e.found, env);
    EXPECT_NE(found.find(e.found), std::string::npos) << found;
  }
}

}  // namespace
}  // namespace vorn
