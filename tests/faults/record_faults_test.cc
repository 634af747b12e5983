// A handover record and a settings write, in this process, with every read,
// write and sync of the index failing in turn (see fault_runs.h). Each opens
// the index as the commands do, so opening it is part of what fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "commands/handover/handover_commands.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/settings.h"
#include "index/turn_writing.h"
#include "tests/faults/fault_runs.h"
#include "tests/faults/index_contents.h"
#include "tests/support/temp_home.h"

namespace vorn::faults {
namespace {

class RecordFaults : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::install_fault_vfs());
    index_file = *index_path();
    std::filesystem::create_directories(std::filesystem::path(index_file).parent_path());
  }

  // The index as the work finds it: `prepare` run on a fresh index, then
  // checkpointed, kept aside to start from each time.
  void make_start(const std::function<void(Db&)>& prepare) {
    {
      std::optional<Db> db = open_index_at(index_file);
      ASSERT_TRUE(db);
      prepare(*db);
      ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    start = home.at("start.sqlite");
    copy_index(index_file, start);
  }

  FaultScenario scenario() {
    FaultScenario s;
    s.index_file = index_file;
    s.reset = [this] { copy_index(start, index_file); };
    return s;
  }

  void report(const char* what, const ModeReport& r) {
    std::printf("%s, %s: %lld points, %lld tried, %lld runs failed\n", what,
                fault_modes()[GetParam()].name, static_cast<long long>(r.points),
                static_cast<long long>(r.tried), static_cast<long long>(r.failed_runs));
  }

  testing::TempHome home;
  std::string index_file;
  std::string start;
};

// The handover of a conversation of a folder, with counting on: its row, its
// thread (made now) marked awaiting, and the counter, or none of them. A
// record that says it failed leaves nothing, so making it again gives one
// record, as without faults.
TEST_P(RecordFaults, AHandoverRecord) {
  make_start([](Db& db) {
    ASSERT_TRUE(put_messages(db, "conv-h", {{"You", "fix the flaky test"}, {"Assistant", "done"}},
                             "conv-h:1:1"));
    ASSERT_TRUE(put_session(db, Session{"conv-h", "claude-code", "Flaky test", "app",
                                        "/home/me/app", "main", 1000, 1, 0}));
    ASSERT_TRUE(settings_set(db, "telemetry.enabled", "yes"));
  });
  FaultScenario s = scenario();
  s.repeatable = false;
  s.run = [](const testing::FaultPlan& plan, testing::FaultCounts& counts) {
    return run_in_process(plan, counts, [](Db& db) {
      return commands::record_handover_made(db, "conv-h", "Flaky test", "/home/me/app", 1767261600,
                                            true);
    });
  };
  // The record is one unit: its row, the thread and the counter.
  s.units = [](Db& db) {
    std::string record = threads_state(db);
    Stmt st = db.prepare("SELECT session_id, made_at FROM handovers");
    while (st.next()) record += "handover " + st.text(0) + " " + st.text(1) + "\n";
    st = db.prepare("SELECT name, detail, count FROM counted");
    while (st.next())
      record += "counted " + st.text(0) + " " + st.text(1) + " " + st.text(2) + "\n";
    return std::vector<std::string>{record};
  };
  ModeReport r = run_every_fault(s, fault_modes()[GetParam()]);
  EXPECT_GT(r.points, 0);
  report("handover record", r);
  std::optional<Db> db = open_as_is(index_file);
  ASSERT_TRUE(db);
  EXPECT_EQ(threads_state(*db), "Flaky test | /home/me/app | 1 | conv-h/claude-code\n");
}

// Two settings written one after the other, the first replacing a value, the
// second new: each is the old value or the new one, and a write that said it
// succeeded is there.
TEST_P(RecordFaults, SettingsWrites) {
  make_start([](Db& db) { ASSERT_TRUE(settings_set(db, "ambient_brief", "1")); });
  FaultScenario s = scenario();
  s.run = [](const testing::FaultPlan& plan, testing::FaultCounts& counts) {
    return run_in_process(plan, counts, [](Db& db) -> std::expected<void, std::string> {
      if (!settings_set(db, "ambient_brief", "0") ||
          !settings_set(db, "team.folder", "/home/me/team"))
        return std::unexpected(last_sqlite_failure());
      return {};
    });
  };
  s.units = [](Db& db) {
    std::vector<std::string> out;
    for (const char* key : {"ambient_brief", "team.folder"})
      out.push_back(settings_get(db, key).value_or("(none)"));
    return out;
  };
  ModeReport r = run_every_fault(s, fault_modes()[GetParam()]);
  EXPECT_GT(r.points, 0);
  report("settings writes", r);
  std::optional<Db> db = open_as_is(index_file);
  ASSERT_TRUE(db);
  EXPECT_EQ(settings_get(*db, "ambient_brief"), "0");
  EXPECT_EQ(settings_get(*db, "team.folder"), "/home/me/team");
}

INSTANTIATE_TEST_SUITE_P(Faults, RecordFaults, ::testing::Range<size_t>(0, fault_modes().size()),
                         mode_test_name);

}  // namespace
}  // namespace vorn::faults
