// `vorn-dev import FILE` with every read, write and sync of the index failing
// in turn (see fault_runs.h): an export whose conversations are new, changed
// since the last import, unchanged, or whose id belongs to another source's
// conversation (which an import never replaces).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "base/json/json_util.h"
#include "capture/exports/export_import.h"
#include "commands/ports/headless_ports.h"
#include "commands/router/router.h"
#include "commands/work/work_commands.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_writing.h"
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

// The import command as the Sources page calls it, with the index failing at
// every point in turn: it answers a count only when every conversation it
// counts is stored as the file has it; otherwise it rejects the call with
// the fault's own words, so the page never says "0 conversations imported"
// of an import the index refused.
TEST_P(ImportFaults, TheCommandAnswersACountOnlyWhenTheIndexTookEverything) {
  ASSERT_TRUE(testing::install_fault_vfs());
  testing::TempHome home;
  std::string index_file = *index_path();
  std::filesystem::create_directories(std::filesystem::path(index_file).parent_path());
  {
    std::optional<Db> db = open_index_at(index_file);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  std::string start = home.at("empty.sqlite");
  copy_index(index_file, start);
  const std::vector<std::string> ids = {"trip", "bread", "garden"};
  json file = json::array(
      {conversation("trip", "Trip to Lisbon", kTrip),
       conversation("bread", "Sourdough", {"How often do I feed it?", "Once a day."}),
       conversation("garden", "Tomatoes", {"When do I plant them out?", "After the last frost."})});
  std::string args = json_dump(json{{"json", json_dump(file)}});

  commands::HeadlessPorts ports;
  commands::CommandTable table;
  commands::register_work_commands(table);
  commands::Router router(std::move(table), ports.context());
  auto import = [&](const testing::FaultPlan& plan) {
    testing::arm_faults(plan);
    std::optional<commands::Answer> answer = commands::call_and_wait(router, "import_export", args);
    testing::disarm_faults();
    return answer.value_or(commands::Answer::reject("not answered"));
  };
  auto states = [&] {
    std::vector<std::string> out;
    std::optional<Db> db = open_as_is(index_file);
    for (const std::string& id : ids) out.push_back(db ? conversation_state(*db, id) : "");
    return out;
  };

  const FaultMode& mode = fault_modes()[GetParam()];
  commands::Answer clean = import({mode.op, 0, 0, false});
  ASSERT_TRUE(clean.resolved) << clean.text;
  ASSERT_EQ(clean.text, "3");
  std::vector<std::string> stored = states();
  int64_t points = testing::fault_counts().of(mode.op);
  ASSERT_GT(points, 0);
  int rejected = 0;
  for (int64_t at = 1; at <= points; at++) {
    copy_index(start, index_file);
    commands::Answer a = import({mode.op, at, mode.code, mode.persist});
    std::vector<std::string> now = states();
    if (a.resolved) {
      EXPECT_EQ(a.text, "3") << "point " << at;
      EXPECT_EQ(now, stored) << "point " << at << ": answered " << a.text;
      continue;
    }
    rejected++;
    if (a.text == "Could not open the index.") continue;
    EXPECT_TRUE(a.text.starts_with("The import failed: ")) << "point " << at << ": " << a.text;
    EXPECT_NE(a.text.find(fault_words(mode)), std::string::npos)
        << "point " << at << ": " << a.text;
    int kept = 0;
    for (size_t i = 0; i < ids.size(); i++) kept += now[i] == stored[i];
    std::string end = kept == 0   ? ")."
                      : kept == 1 ? "). 1 other was imported and is searchable now."
                                  : "). " + std::to_string(kept) +
                                        " others were imported and are searchable now.";
    EXPECT_TRUE(a.text.ends_with(end)) << "point " << at << ": " << a.text;
  }
  std::printf("import_export, %s: %lld points, %d rejected\n", mode.name,
              static_cast<long long>(points), rejected);
}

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
