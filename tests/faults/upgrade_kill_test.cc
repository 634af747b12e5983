// The upgrade of an index written by an earlier build: the first pass stores
// whole the Claude conversations that build kept cut, then merges the
// full-text index once. `vorn-dev index` is killed at a named step of that
// pass (its --kill-at: the process ends there by SIGKILL, as under a kill or
// a power cut), and the next pass, finding nothing new to store, must still
// finish the upgrade. The steps, not a count of writes, say where: the order
// of a pass's writes varies from run to run (another connection's
// checkpoints, threads reading ahead).
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/indexing/indexing_pass.h"
#include "index/index_db.h"
#include "index/sessions.h"
#include "index/turn_reading.h"
#include "index/turn_writing.h"
#include "tests/faults/index_contents.h"
#include "tests/support/agent_fixtures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn::faults {
namespace {

using fixtures::claude_assistant;
using fixtures::claude_file;
using fixtures::claude_user;
using fixtures::jl;

constexpr char kNotice[] = "[Earlier part of this conversation omitted for length.]";

std::string conversation(const std::string& topic, int turns) {
  std::string lines = jl({{"type", "ai-title"}, {"aiTitle", topic}});
  for (int t = 0; t < turns; t++) {
    std::string ts = "2026-03-0" + std::to_string(1 + t / 40) + "T1" + std::to_string(t % 10) +
                     ":" + std::to_string(10 + t % 40) + ":00Z";
    std::string text = topic + ", step " + std::to_string(t) + ": the parser and its cache";
    lines += jl(t % 2 ? claude_assistant(json::array({{{"type", "text"}, {"text", text}}}), ts)
                      : claude_user(text, ts));
  }
  return lines;
}

// Where a pass left the upgrade.
enum class Upgrade { NOT_STORED, STORED_NOT_MERGED, DONE };

const char* name_of(Upgrade u) {
  return u == Upgrade::NOT_STORED          ? "not stored"
         : u == Upgrade::STORED_NOT_MERGED ? "stored, not merged"
                                           : "done";
}

class UpgradeKill : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::bin_dir().empty()) GTEST_SKIP() << "vorn-dev is not built";
    index_file = *index_path();
  }

  // An index as an earlier build left it: every conversation stored and
  // seen, the long one cut to its tail behind the notice, and none of the
  // tables that say the upgrade was made.
  void make_earlier_index() {
    claude_file(home, "conv-long", conversation("Long refactor", 60));
    claude_file(home, "conv-b", conversation("Billing fix", 6));
    claude_file(home, "conv-c", conversation("Login timeout", 8));
    int status = 0;
    testing::run_vorn_dev({"index"}, &status);
    ASSERT_EQ(status, 0);
    std::optional<Db> db = open_index();
    ASSERT_TRUE(db);
    Stmt fp = db->prepare("SELECT fingerprint FROM seen WHERE session_id = 'conv-long'");
    ASSERT_TRUE(fp.next());
    std::string fingerprint = fp.text(0);
    fp = Stmt();
    std::vector<Turn> turns = session_messages(*db, "conv-long");
    ASSERT_GT(turns.size(), 10u);
    std::vector<Turn> cut = {{"Exchange", kNotice}};
    cut.insert(cut.end(), turns.end() - 6, turns.end());
    ASSERT_TRUE(put_messages(*db, "conv-long", cut, fingerprint));
    ASSERT_TRUE(db->exec("DROP TABLE whole_claude_texts"));
    ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    whole_turns = turns.size();
    db.reset();
    start = home.at("earlier.sqlite");
    copy_index(index_file, start);
  }

  // `vorn-dev index`, killed at `step` unless it is empty; false when it did
  // not end as planned (killed there, or finished without a kill).
  bool pass_killed_at(std::string_view step) {
    std::vector<std::string> argv = {testing::bin_dir() + "/vorn-dev", "index"};
    if (!step.empty()) {
      argv.push_back("--kill-at");
      argv.emplace_back(step);
    }
    testing::ProgramResult r = testing::run_program(argv);
    EXPECT_EQ(r.status, step.empty() ? 0 : -1) << r.out << r.err;
    return r.status == (step.empty() ? 0 : -1);
  }

  Upgrade state() {
    std::optional<Db> db = open_as_is(index_file);
    if (!db) return Upgrade::NOT_STORED;
    std::vector<Turn> turns = session_messages(*db, "conv-long");
    if (turns.size() != whole_turns || turns[0].body == kNotice) return Upgrade::NOT_STORED;
    Stmt due = db->prepare("SELECT 1 FROM whole_claude_texts WHERE id = 1");
    return due.valid() && due.next() ? Upgrade::STORED_NOT_MERGED : Upgrade::DONE;
  }

  // The state a pass killed at `step` leaves (from the earlier index).
  Upgrade killed_at(std::string_view step) {
    copy_index(start, index_file);
    EXPECT_TRUE(pass_killed_at(step));
    return state();
  }

  testing::TempHome home;
  std::string index_file;
  std::string start;
  size_t whole_turns = 0;
};

// Killed once the long conversation is stored whole and before the merge,
// in the middle of a merge step (written, not committed), and after a merge
// step is committed but before the merge is noted done: the next pass stores
// nothing, and merges.
TEST_F(UpgradeKill, APassKilledBetweenStoringAndItsMergeLeavesTheMergeToTheNextPass) {
  ASSERT_NO_FATAL_FAILURE(make_earlier_index());
  copy_index(start, index_file);
  ASSERT_TRUE(pass_killed_at(""));
  ASSERT_EQ(state(), Upgrade::DONE) << "a pass without a kill does not upgrade";

  for (std::string_view step : {kStepPassStored, kStepMergeWritten, kStepMergeCommitted}) {
    SCOPED_TRACE("killed at \"" + std::string(step) + "\"");
    Upgrade left = killed_at(step);
    ASSERT_EQ(left, Upgrade::STORED_NOT_MERGED) << name_of(left);
    ASSERT_TRUE(pass_killed_at(""));
    EXPECT_EQ(state(), Upgrade::DONE) << name_of(state());
    std::optional<Db> db = open_as_is(index_file);
    ASSERT_TRUE(db);
    EXPECT_EQ(integrity_problems(*db), "");
    EXPECT_EQ(session_messages(*db, "conv-long").size(), whole_turns);
  }
}

}  // namespace
}  // namespace vorn::faults
