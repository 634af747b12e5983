// `vorn-dev import FILE` with every read, write and sync of the index failing
// in turn (see fault_runs.h): an export whose conversations are new, changed
// since the last import, unchanged, or whose id belongs to another source's
// conversation (which an import never replaces).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "base/json/json_util.h"
#include "capture/exports/export_import.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "tests/faults/fault_children.h"
#include "tests/faults/fault_runs.h"
#include "tests/faults/index_contents.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn::faults {
namespace {

// A conversation as the Claude export writes it: the person and the
// assistant in turn, a minute apart.
json conversation(const std::string& id, const std::string& name,
                  const std::vector<std::string>& turns) {
  json messages = json::array();
  for (size_t i = 0; i < turns.size(); i++) {
    std::string at =
        "2024-05-01T09:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00.000000Z";
    messages.push_back({{"uuid", id + "-m" + std::to_string(i)},
                        {"text", turns[i]},
                        {"sender", i % 2 == 0 ? "human" : "assistant"},
                        {"created_at", at}});
  }
  return {{"uuid", id},
          {"name", name},
          {"created_at", "2024-05-01T09:00:00.000000Z"},
          {"updated_at", "2024-05-01T10:00:00.000000Z"},
          {"chat_messages", messages}};
}

const std::vector<std::string> kTrip = {"Plan three days in Lisbon for me.",
                                        "Day one: Alfama and the castle."};

// Points tried for each mode with vorn-dev as a child (a process each).
constexpr int64_t kProgramPoints = 12;

class ImportFaults : public ::testing::TestWithParam<size_t> {
 protected:
  // In this process (every point), or as `vorn-dev import` (a dozen points
  // spread over the range, for its exit status and what it prints).
  void run(bool program);
};

TEST_P(ImportFaults, AnExportWithNewChangedUnchangedAndForeignConversations) { run(false); }

TEST_P(ImportFaults, VornDevImport) { run(true); }

void ImportFaults::run(bool program) {
  if (testing::bin_dir().empty() || preload_library().empty())
    GTEST_SKIP() << "vorn-dev or the fault shim is not built";
  ASSERT_TRUE(testing::install_fault_vfs());
  testing::TempHome home;
  std::string index_file = *index_path();
  std::filesystem::create_directories(std::filesystem::path(index_file).parent_path());
  {
    std::optional<Db> db = open_index_at(index_file);
    ASSERT_TRUE(db);
    json earlier = json::array(
        {conversation("trip", "Trip to Lisbon", kTrip),
         conversation("bread", "Sourdough", {"How often do I feed it?", "Once a day."})});
    auto imported = import_export(*db, json_dump(earlier));
    ASSERT_TRUE(imported && imported->stored == 2);
    // A coding agent's conversation that an export happens to name.
    ASSERT_TRUE(put_messages(*db, "agent-1", {{"You", "fix the build"}, {"Assistant", "fixed"}},
                             "agent-1:1:1"));
    ASSERT_TRUE(put_session(*db, Session{"agent-1", "claude-code", "Fix the build", "app",
                                         "/home/me/app", "main", 1, 1, 0}));
    ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  std::string start = home.at("earlier.sqlite");
  copy_index(index_file, start);

  std::vector<std::string> longer = kTrip;
  longer.push_back("And a fourth day?");
  longer.push_back("Sintra, by the early train.");
  json later = json::array(
      {conversation("trip", "Trip to Lisbon and Sintra", longer),
       conversation("bread", "Sourdough", {"How often do I feed it?", "Once a day."}),
       conversation("garden", "Tomatoes",
                    {"When do I plant them out?", "After the last frost.", "And in pots?"}),
       conversation("agent-1", "Not the agent's", {"this must not replace the agent's turns"}),
       conversation("bike", "Chain", {"The chain skips.", "Replace the chain and cassette."})});
  std::string file = home.write("conversations.json", json_dump(later));

  FaultScenario s;
  s.index_file = index_file;
  s.reset = [&] { copy_index(start, index_file); };
  std::string counts = home.at("fault-counts");
  std::string text = json_dump(later);
  if (program) {
    s.max_points = kProgramPoints;
    s.run = [&](const testing::FaultPlan& plan, testing::FaultCounts& c) {
      return run_vorn_dev_under({"import", file}, plan, c, counts);
    };
  } else {
    s.caches_compared = false;
    s.run = [&](const testing::FaultPlan& plan, testing::FaultCounts& c) {
      return run_in_process(plan, c, [&](Db& db) -> std::expected<void, std::string> {
        auto summary = import_export(db, text);
        if (!summary) return std::unexpected(summary.error());
        if (summary->failed) return std::unexpected(summary->first_error);
        return {};
      });
    };
  }
  s.units = [](Db& db) {
    std::vector<std::string> out;
    for (const char* id : {"trip", "bread", "garden", "agent-1", "bike"})
      out.push_back(conversation_state(db, id));
    return out;
  };
  const FaultMode& mode = fault_modes()[GetParam()];
  ModeReport r = run_every_fault(s, mode);
  EXPECT_GT(r.points, 0);
  std::printf("%s, %s: %lld points, %lld tried, %lld runs failed\n",
              program ? "vorn-dev import" : "import", mode.name, static_cast<long long>(r.points),
              static_cast<long long>(r.tried), static_cast<long long>(r.failed_runs));
  // The run without faults did what the scenario is about.
  std::optional<Db> db = open_as_is(index_file);
  ASSERT_TRUE(db);
  EXPECT_NE(conversation_state(*db, "trip").find("Trip to Lisbon and Sintra"), std::string::npos);
  EXPECT_NE(conversation_state(*db, "agent-1").find("fix the build"), std::string::npos);
  EXPECT_NE(conversation_state(*db, "bike").find("Replace the chain"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Faults, ImportFaults, ::testing::Range<size_t>(0, fault_modes().size()),
                         mode_test_name);

}  // namespace
}  // namespace vorn::faults
