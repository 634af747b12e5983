// Fault injection under SQLite, as SQLite and LevelDB test their own: a VFS
// that wraps the system's default one (unix) and makes the Nth read, write or
// sync of any file SQLite opens fail with the error code of the test's choice
// (an I/O error, a full disk), once or from then on, or kill the process at
// that call (a program killed part-way). Every other call goes
// through unchanged; the calls of each kind are counted, so a run without a
// fault tells how many points a scenario has.
//
// Installed as the default VFS of the process, so the code under test opens
// its files through it without knowing. Tests link it (install_fault_vfs);
// programs run as children get it by preloading the library
// vorn_fault_vfs_preload, configured by the variables of fault_env. The
// counters are shared by every thread and connection of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::testing {

enum class FaultOp { kRead, kWrite, kSync };

struct FaultPlan {
  FaultOp op = FaultOp::kWrite;
  int64_t at = 0;        // the call of that kind that fails, from 1; 0: none fails
  int code = 0;          // an SQLite result code (SQLITE_IOERR_WRITE, SQLITE_FULL, ...)
  bool persist = false;  // every later call of that kind fails too (a disk that stays full)
  // The call ends the process (SIGKILL) instead of failing: the program
  // killed at that point, everything it wrote before left as it lies.
  bool kill = false;
};

struct FaultCounts {
  int64_t reads = 0;
  int64_t writes = 0;
  int64_t syncs = 0;
  int64_t failed = 0;  // calls made to fail
  int64_t of(FaultOp op) const {
    return op == FaultOp::kRead ? reads : op == FaultOp::kWrite ? writes : syncs;
  }
};

// Registers the shim as the default VFS (once per process; later calls do
// nothing). False when SQLite has no default VFS to wrap.
bool install_fault_vfs();

// Starts counting from zero under the plan (at 0: count only).
void arm_faults(const FaultPlan& plan);
// No more faults; the counts are kept.
void disarm_faults();
FaultCounts fault_counts();

const char* fault_op_name(FaultOp op);

// The environment that makes a child program (started with the preload
// library in LD_PRELOAD) run under `plan` and write its counts at exit to
// `counts_file` (as read_fault_counts reads them).
std::vector<std::pair<std::string, std::string>> fault_env(const FaultPlan& plan,
                                                           const std::string& counts_file);
std::optional<FaultCounts> read_fault_counts(const std::string& counts_file);

// The plan fault_env describes, read from this process's environment (the
// preload library's side); none when no fault variable is set.
std::optional<FaultPlan> fault_plan_from_environment();
// Writes the counts where the environment says (nothing when it says nowhere).
void write_fault_counts_from_environment();

}  // namespace vorn::testing
