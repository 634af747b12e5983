// The handover and project memory commands as `vorn-dev invoke` answers them
// on a fixture home: Claude Code transcripts on disk (indexed with `vorn-dev
// index`), a ChatGPT conversation stored with `vorn-dev fixture`, and a line
// an assistant noted. Each command has a golden file under
// fixtures/golden/: an array of cases, each the arguments sent and the answer
// printed (the home folder written as "$HOME") or the rejection's text. The
// cases run in file order on one home, so a save that follows another shows
// the second file's name.
//
// VORN_UPDATE_GOLDEN=1 rewrites the answers of the files (keeping their
// arguments) instead of comparing; review the difference before committing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/json/json_util.h"
#include "index/index_db.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using fixtures::claude_assistant;
using fixtures::claude_user;
using fixtures::jl;

const std::string kGoldenDir =
    std::string(VORN_SOURCE_DIR) + "/tools/vorn-dev/tests/fixtures/golden";

json said(const std::string& text) { return json::array({{{"type", "text"}, {"text", text}}}); }

// Two Claude Code sessions in /work/shop (the second stopped at its usage
// limit) and a ChatGPT conversation in the same project.
void make_home(const testing::TempHome& home) {
  const std::string cwd = "/work/shop";
  fixtures::claude_file(
      home, "c0ffee01-shop-cart",
      jl({{"type", "ai-title"}, {"aiTitle", "Cart page"}}) +
          jl(claude_user("Build the cart page. Always keep prices in cents.",
                         "2026-03-02T09:00:00Z", cwd)) +
          jl(claude_assistant(
              json::array(
                  {{{"type", "thinking"}, {"thinking", "Prices are floats in the API."}},
                   {{"type", "text"}, {"text", "The API sends floats; I convert at the edge."}}}),
              "2026-03-02T09:00:20Z", cwd)) +
          jl(claude_user("Good. Never round twice.", "2026-03-02T09:05:00Z", cwd)) +
          jl(claude_assistant(said("Rounding happens once, in the view."), "2026-03-02T09:05:30Z",
                              cwd)) +
          jl({{"type", "last-prompt"}, {"lastPrompt", "Good. Never round twice."}}),
      "-work-shop");
  fixtures::claude_file(home, "c0ffee02-shop-checkout",
                        jl({{"type", "ai-title"}, {"aiTitle", "Checkout button"}}) +
                            jl(claude_user("Wire the checkout button. Always keep prices in cents.",
                                           "2026-03-03T14:00:00Z", cwd)) +
                            jl(claude_assistant(said("The button posts to /api/checkout now."),
                                                "2026-03-03T14:01:00Z", cwd)) +
                            jl(claude_user("Add the receipt email", "2026-03-03T14:10:00Z", cwd)) +
                            jl(claude_assistant(said("You've hit your session limit · resets 4pm"),
                                                "2026-03-03T14:12:00Z", cwd)) +
                            jl({{"type", "last-prompt"}, {"lastPrompt", "Add the receipt email"}}),
                        "-work-shop");
  std::string fixture = home.write(
      "fixture.json",
      json_dump(json{
          {"sessions",
           json::array(
               {{{"session_id", "gpt-shop-0001"},
                 {"source", "chatgpt"},
                 {"title", "Tax rules for the shop"},
                 {"project", "shop"},
                 {"project_path", cwd},
                 {"ended_at", 1772600000000},
                 {"active_minutes", 12},
                 {"turns", json::array({json::array({"You", "Which tax rate applies to books?"}),
                                        json::array({"Assistant", "The reduced rate, 7%."}),
                                        json::array({"You", "Thanks"})})}}})}}));
  int status = -1;
  std::string out = testing::run_vorn_dev({"index"}, &status);
  ASSERT_EQ(status, 0) << out;
  out = testing::run_vorn_dev({"fixture", fixture}, &status);
  ASSERT_EQ(status, 0) << out;
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  Stmt st = db->prepare(
      "INSERT INTO noted (project_path, text, source, recorded_at) VALUES (?1, ?2, ?3, ?4)");
  st.bind(1, cwd).bind(2, "Checkout calls the payment queue, never the provider directly.");
  st.bind(3, "claude-code").bind(4, int64_t{1772450000000});
  ASSERT_TRUE(st.run());
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// One case as vorn-dev answers it: {"args", "answer"} or {"args", "rejected"}.
ordered_json run_case(const testing::TempHome& home, const std::string& command,
                      const ordered_json& args) {
  testing::ProgramResult r =
      testing::run_program({testing::bin_dir() + "/vorn-dev", "invoke", command, json_dump(args)});
  ordered_json out = {{"args", args}};
  if (r.status == 0) {
    std::string printed = replace_all(r.out, home.path(), "$HOME");
    out["answer"] = ordered_json::parse(printed, nullptr, false);
  } else if (r.status == 2) {
    out["rejected"] = r.err.ends_with("\n") ? r.err.substr(0, r.err.size() - 1) : r.err;
  } else {
    out["failed"] = r.err;
  }
  return out;
}

TEST(VornDevHandoverMemory, EachCommandAnswersItsGoldenFile) {
  if (testing::bin_dir().empty()) GTEST_SKIP() << "VORN_BIN_DIR not set";
  testing::TempHome home;
  fs::create_directories(home.at("Downloads"));
  make_home(home);
  bool update = std::getenv("VORN_UPDATE_GOLDEN") != nullptr;
  for (const char* command : {"handover_text", "handover_text_for", "hand_over_into",
                              "save_transcript", "project_memory", "memory_text", "memory_into"}) {
    SCOPED_TRACE(command);
    std::string file = kGoldenDir + "/" + command + ".json";
    std::optional<ordered_json> golden;
    {
      ordered_json parsed = ordered_json::parse(testing::read_file(file), nullptr, false);
      if (parsed.is_array()) golden = std::move(parsed);
    }
    ASSERT_TRUE(golden) << "no golden cases in " << file;
    ordered_json answered = ordered_json::array();
    for (const ordered_json& c : *golden) answered.push_back(run_case(home, command, c["args"]));
    if (update) {
      std::ofstream(file, std::ios::binary) << answered.dump(2) << "\n";
      continue;
    }
    for (size_t i = 0; i < golden->size(); i++)
      EXPECT_EQ(answered[i].dump(2), (*golden)[i].dump(2)) << "case " << i;
  }
  if (update) return;
  // Saving twice gave two files; the index is whole afterwards.
  EXPECT_TRUE(fs::exists(home.at("Downloads/Build-the-cart-page.md")));
  EXPECT_TRUE(fs::exists(home.at("Downloads/Build-the-cart-page (2).md")));
  std::optional<Db> db = open_index();
  ASSERT_TRUE(db);
  Stmt st = db->prepare("PRAGMA integrity_check");
  ASSERT_TRUE(st.next());
  EXPECT_EQ(st.text(0), "ok");
}

}  // namespace
}  // namespace vorn
