// Running one piece of work on the index once for every fault point it
// has: the work is run without a fault first, counting its reads, writes and
// syncs; then, from the same starting index each time, with the Nth of them
// failing, for every N. After each fault:
// - the file passes SQLite's and the full-text table's integrity checks;
// - each unit of the work (a conversation, a record, a setting) is as it was
//   before or as a run without faults leaves it: nothing half-stored;
// - a run that said it succeeded left the index as a run without faults does;
//   one that said it failed gave the fault's own words (and not those of a
//   clean-up that failed after it);
// - the work run again without faults (when it failed, or always when it can
//   be repeated) leaves the index as a run without faults does, compared by
//   contents (see index_contents.h).
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "tests/support/fault_vfs.h"

namespace vorn::faults {

// A fault as the tests inject it: one I/O error, or a full disk that stays full.
struct FaultMode {
  const char* name;
  testing::FaultOp op;
  int code;
  bool persist;
};

// Writes and syncs failing with an I/O error once or with a full disk from
// then on; reads failing with an I/O error once, or from then on.
const std::vector<FaultMode>& fault_modes();

// The words SQLite gives for the mode's error.
std::string fault_words(const FaultMode& mode);

// What one run of the work said: whether it succeeded, and the text it gave
// the person (a program's output and errors, a function's error).
struct WorkResult {
  bool ok = false;
  std::string said;
};

struct FaultScenario {
  // Puts the index (and anything else the work reads) back to the start.
  std::function<void()> reset;
  // Runs the work under the plan (at 0: no fault) and says how many reads,
  // writes and syncs it made.
  std::function<WorkResult(const testing::FaultPlan&, testing::FaultCounts&)> run;
  // The index file the work writes.
  std::string index_file;
  // The states of the units that must each be whole: as before or as after.
  std::function<std::vector<std::string>(Db&)> units;
  // Whether running the work twice leaves what running it once does.
  bool repeatable = true;
  // Whether the run after a fault must also leave the caches (see
  // index_contents) as a run without faults does. Not for work run in this
  // process: the readers also remember in memory what each file gave, for
  // the life of the process, and write it to the index only when they read
  // the file; the index being put back under them, as no program's is, they
  // have no reason to write it again.
  bool caches_compared = true;
  // Fault points tried per mode at most: beyond it every kth is tried
  // (spread over the whole range, the first and last always).
  int64_t max_points = 1000;
};

struct ModeReport {
  int64_t points = 0;       // calls of the mode's kind the work made without faults
  int64_t tried = 0;        // of which made to fail, one run each
  int64_t failed_runs = 0;  // runs that said they failed
};

// Runs `work` in this process on a connection of its own to the index under
// the current HOME, opened (as the commands open it) and closed with the
// plan armed around them; the shim must be installed. Its result, or why the
// index could not be opened, is what the run said.
WorkResult run_in_process(const testing::FaultPlan& plan, testing::FaultCounts& counts,
                          const std::function<std::expected<void, std::string>(Db&)>& work);

// The mode's name as a test's name ("write_disk_full"), for parameterised tests
// over fault_modes().
std::string mode_test_name(const ::testing::TestParamInfo<size_t>& info);

// Runs the scenario under the mode at every point; records failures of the
// properties above with the point's number (stops after a few).
ModeReport run_every_fault(const FaultScenario& scenario, const FaultMode& mode);

}  // namespace vorn::faults
