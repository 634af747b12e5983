// The fault shim for a program run as a child (LD_PRELOAD): installed on the
// program's first sqlite3_open_v2, after whatever the program configures
// before it (sqlite3_config must come before SQLite starts, and installing a
// VFS starts it), armed from the environment (see fault_env), and its counts
// written where the environment says when the program exits.
#include <dlfcn.h>
#include <sqlite3.h>

#include <mutex>

#include "tests/support/fault_vfs.h"

namespace {

using OpenFn = int (*)(const char*, sqlite3**, int, const char*);

void arm_from_environment() {
  static std::once_flag once;
  std::call_once(once, [] {
    vorn::testing::install_fault_vfs();
    vorn::testing::arm_faults(
        vorn::testing::fault_plan_from_environment().value_or(vorn::testing::FaultPlan{}));
  });
}

__attribute__((destructor)) void write_counts() {
  vorn::testing::write_fault_counts_from_environment();
}

}  // namespace

extern "C" int sqlite3_open_v2(const char* name, sqlite3** db, int flags, const char* vfs) {
  static OpenFn real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "sqlite3_open_v2"));
  arm_from_environment();
  return real(name, db, flags, vfs);
}
