#include "tests/faults/fault_runs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>

#include "index/index_db.h"
#include "tests/faults/index_contents.h"

namespace vorn::faults {
namespace {

using testing::FaultCounts;
using testing::FaultOp;
using testing::FaultPlan;

// Words that mean a clean-up after the fault spoke instead of the fault.
constexpr const char* kCleanupWords[] = {"cannot rollback", "no transaction is active",
                                         "cannot commit", "no such savepoint"};

// Each fault point makes and checks an index afresh, hundreds of times a
// test: the homes go on a file system in memory where there is one, so that
// their syncs cost nothing and a disk kept busy by another program (a large
// file being written) does not hold every point up. Set before any test
// makes its home; the programs the tests start inherit it.
const bool homes_in_memory = [] {
  if (std::getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK | X_OK) == 0)
    setenv("TMPDIR", "/dev/shm", 0);
  return true;
}();

struct Baseline {
  std::string contents;  // everything, caches included
  std::string kept;      // without the caches
  std::vector<std::string> units;
};

Baseline read_state(const FaultScenario& scenario) {
  Baseline b;
  std::optional<Db> db = open_as_is(scenario.index_file);
  if (!db) return b;
  b.contents = index_contents(*db, true);
  b.kept = index_contents(*db, false);
  b.units = scenario.units(*db);
  return b;
}

}  // namespace

const std::vector<FaultMode>& fault_modes() {
  static const std::vector<FaultMode> modes = {
      {"write I/O error", FaultOp::kWrite, SQLITE_IOERR_WRITE, false},
      {"write disk full", FaultOp::kWrite, SQLITE_FULL, true},
      {"sync I/O error", FaultOp::kSync, SQLITE_IOERR_FSYNC, false},
      {"sync disk full", FaultOp::kSync, SQLITE_FULL, true},
      {"read I/O error", FaultOp::kRead, SQLITE_IOERR_READ, false},
      {"read I/O error from then on", FaultOp::kRead, SQLITE_IOERR_READ, true},
  };
  return modes;
}

WorkResult run_in_process(const testing::FaultPlan& plan, testing::FaultCounts& counts,
                          const std::function<std::expected<void, std::string>(Db&)>& work) {
  testing::arm_faults(plan);
  WorkResult result;
  {
    std::expected<Db, std::string> db = open_index_with_reason();
    if (!db) {
      result.said = db.error();
    } else {
      std::expected<void, std::string> done = work(*db);
      result.ok = done.has_value();
      if (!done) result.said = done.error();
    }
  }  // closing the connection writes too (the log's last checkpoint)
  testing::disarm_faults();
  counts = testing::fault_counts();
  return result;
}

std::string mode_test_name(const ::testing::TestParamInfo<size_t>& info) {
  std::string name = fault_modes()[info.param].name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

std::string fault_words(const FaultMode& mode) { return sqlite3_errstr(mode.code); }

ModeReport run_every_fault(const FaultScenario& scenario, const FaultMode& mode) {
  ModeReport report;
  // Without faults: the points, and the index to compare with.
  scenario.reset();
  Baseline before = read_state(scenario);
  FaultCounts counts;
  WorkResult clean = scenario.run(FaultPlan{mode.op, 0, 0, false}, counts);
  EXPECT_TRUE(clean.ok) << "without faults: " << clean.said;
  Baseline after = read_state(scenario);
  report.points = counts.of(mode.op);
  if (!clean.ok) return report;

  int64_t stride = std::max<int64_t>(
      1, (report.points + scenario.max_points - 1) / std::max<int64_t>(1, scenario.max_points));
  int failures = 0;
  for (int64_t n = 1; n <= report.points && failures < 3; n += stride) {
    // The last point always, wherever the stride lands.
    if (n + stride > report.points) n = std::max(n, report.points);
    SCOPED_TRACE(std::string(mode.name) + " at call " + std::to_string(n) + " of " +
                 std::to_string(report.points));
    scenario.reset();
    FaultCounts faulted;
    WorkResult r = scenario.run(FaultPlan{mode.op, n, mode.code, mode.persist}, faulted);
    report.tried++;
    bool run_ok = true;
    auto fail = [&](const std::string& what) {
      ADD_FAILURE() << what;
      run_ok = false;
    };
    if (!r.ok) report.failed_runs++;

    {
      std::optional<Db> db = open_as_is(scenario.index_file);
      if (db) {
        if (std::string p = integrity_problems(*db); !p.empty()) fail("after the fault: " + p);
        std::vector<std::string> units = scenario.units(*db);
        for (size_t i = 0; i < units.size(); i++) {
          // Without an index before, every unit was absent.
          bool as_before = units[i] == (i < before.units.size() ? before.units[i] : "");
          bool as_after = i < after.units.size() && units[i] == after.units[i];
          if (!as_before && !as_after)
            fail("unit " + std::to_string(i) + " is half-stored:\n" + units[i] + "\nbefore:\n" +
                 (i < before.units.size() ? before.units[i] : "") + "\nafter:\n" +
                 (i < after.units.size() ? after.units[i] : ""));
        }
        if (r.ok) {
          std::string kept = index_contents(*db, false);
          if (kept != after.kept)
            fail("said it succeeded, yet the index differs from a run without faults:\n" + kept +
                 "\nexpected:\n" + after.kept + "\nit said: " + r.said);
        }
      } else if (r.ok) {
        fail("said it succeeded, yet there is no index");
      }
    }
    if (!r.ok) {
      if (r.said.find(fault_words(mode)) == std::string::npos)
        fail("failed without saying \"" + fault_words(mode) + "\": " + r.said);
      for (const char* words : kCleanupWords)
        if (r.said.find(words) != std::string::npos)
          fail(std::string("said \"") + words + "\" instead of the fault: " + r.said);
    }
    if (faulted.failed == 0 && !r.ok) fail("failed without a fault: " + r.said);

    // A run that said it succeeded and left what a run without faults
    // leaves needs no second one.
    bool done_already = false;
    if (r.ok) {
      Baseline now = read_state(scenario);
      done_already = (scenario.caches_compared ? now.contents : now.kept) ==
                     (scenario.caches_compared ? after.contents : after.kept);
    }
    if (!done_already && (!r.ok || scenario.repeatable)) {
      FaultCounts again;
      WorkResult redo = scenario.run(FaultPlan{mode.op, 0, 0, false}, again);
      if (!redo.ok) fail("the run after the fault failed: " + redo.said);
      Baseline now = read_state(scenario);
      const std::string& got = scenario.caches_compared ? now.contents : now.kept;
      const std::string& want = scenario.caches_compared ? after.contents : after.kept;
      if (got != want)
        fail("the run after the fault left another index:\n" + got + "\nexpected:\n" + want);
    }
    if (!run_ok) failures++;
  }
  if (failures >= 3) ADD_FAILURE() << mode.name << ": stopped after 3 faulty points";
  return report;
}

}  // namespace vorn::faults
