// vorn-mcp shares the index with the application: while another process keeps
// writing conversations, every call must be answered and nothing written by
// either side may be lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/json/json_util.h"
#include "index/index_db.h"
#include "index/turn_reading.h"
#include "mcp/tests/child_process.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

using testing::McpChild;
using testing::ProgramRun;
using testing::run_program;
using testing::TempHome;

constexpr int kWriterRuns = 12;
constexpr int kSessionsPerRun = 5;
constexpr int kTurnsPerSession = 40;

std::string writer_fixture(int run) {
  json sessions = json::array();
  for (int s = 0; s < kSessionsPerRun; s++) {
    json turns = json::array();
    for (int t = 0; t < kTurnsPerSession; t++)
      turns.push_back(json::array({t % 2 ? "Assistant" : "You",
                                   "turn " + std::to_string(t) + " of run " + std::to_string(run) +
                                       " about the uploader and its retry queue"}));
    sessions.push_back({{"session_id", "w" + std::to_string(run) + "-" + std::to_string(s)},
                        {"source", "codex"},
                        {"project", "alpha"},
                        {"project_path", "/work/alpha"},
                        {"ended_at", 1000 + run},
                        {"turns", turns}});
  }
  return json_dump(json{{"sessions", sessions}});
}

TEST(Concurrency, EveryCallAnswersWhileAnotherProcessWrites) {
  TempHome home;
  home.write("seed.json", writer_fixture(-1));
  ASSERT_EQ(run_program("vorn-dev", {"fixture", home.at("seed.json")}, home.path(), "").status, 0);

  McpChild mcp(home.path());
  ASSERT_TRUE(mcp.running());

  std::atomic<bool> writing = true;
  std::atomic<int> writer_failures = 0;
  std::thread writer([&] {
    for (int run = 0; run < kWriterRuns; run++) {
      // A coding agent's transcript appears and the indexing pass reads it ...
      std::string lines;
      for (int t = 0; t < kTurnsPerSession / 2; t++) {
        std::string ts = "2024-05-01T10:" + std::to_string(10 + t) + ":00Z";
        lines += fixtures::jl(fixtures::claude_user(
            "question " + std::to_string(t) + " about the uploader", ts, "/work/alpha"));
        lines += fixtures::jl(fixtures::claude_assistant(
            json::array({{{"type", "text"}, {"text", "answer " + std::to_string(t)}}}), ts,
            "/work/alpha"));
      }
      lines += fixtures::jl({{"type", "last-prompt"}, {"lastPrompt", "question about the uploader"}});
      fixtures::claude_file(home, "agent-" + std::to_string(run), lines, "-work-alpha");
      if (run_program("vorn-dev", {"index"}, home.path(), "").status != 0) writer_failures++;
      // ... and other conversations are stored as the application stores them.
      std::string file = home.write("run" + std::to_string(run) + ".json", writer_fixture(run));
      if (run_program("vorn-dev", {"fixture", file}, home.path(), "").status != 0)
        writer_failures++;
    }
    writing = false;
  });

  int notes = 0;
  int calls = 0;
  auto call = [&](const std::string& tool, const json& args) -> json {
    json req = {{"id", ++calls},
                {"jsonrpc", "2.0"},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", args}}}};
    std::optional<std::string> line = mcp.request(json_dump(req));
    if (!line) return nullptr;
    std::optional<json> reply = parse_json(*line);
    if (!reply || !reply->contains("result")) return nullptr;
    return (*reply)["result"];
  };
  // Keep calling for as long as the writer runs, and a little after.
  for (int round = 0; writing || round < 5; round++) {
    json noted = call("note_decision", {{"project_path", "/work/alpha"},
                                        {"text", "decision " + std::to_string(notes)}});
    if (noted.is_null() || noted.contains("isError")) {
      ADD_FAILURE() << "note " << notes << ": " << json_dump(noted);
      break;
    }
    notes++;
    json projects = call("list_projects", json::object());
    if (projects.is_null()) {
      ADD_FAILURE() << "list_projects got no answer";
      break;
    }
    EXPECT_NE(projects["content"][0]["text"].get<std::string>().find("/work/alpha"),
              std::string::npos);
    json conv = call("get_conversation", {{"session_id", "w-1-0"}});
    EXPECT_FALSE(conv.is_null() || conv.contains("isError")) << json_dump(conv);
  }
  writer.join();
  EXPECT_EQ(mcp.finish(), 0);
  EXPECT_EQ(writer_failures, 0);
  EXPECT_GT(notes, 0);

  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  Stmt st = db->prepare("SELECT COUNT(DISTINCT text), COUNT(*) FROM noted");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.int64(0), notes);
  EXPECT_EQ(st.int64(1), notes);
  for (int run = 0; run < kWriterRuns; run++)
    for (int s = 0; s < kSessionsPerRun; s++) {
      std::string id = "w" + std::to_string(run) + "-" + std::to_string(s);
      EXPECT_EQ(session_messages(*db, id).size(), static_cast<size_t>(kTurnsPerSession)) << id;
    }
  for (int run = 0; run < kWriterRuns; run++) {
    std::string id = "agent-" + std::to_string(run);
    EXPECT_EQ(session_messages(*db, id).size(), static_cast<size_t>(kTurnsPerSession)) << id;
  }
}

}  // namespace
}  // namespace vorn
