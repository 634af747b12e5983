// vorn-dev run as a child with the fault shim preloaded, as a FaultScenario
// runs it: the exit status says whether it succeeded, its output and errors
// are what it said.
#pragma once

#include <string>
#include <vector>

#include "tests/faults/fault_runs.h"

namespace vorn::faults {

// The preloadable shim, built beside the test programs; empty when missing.
std::string preload_library();

// Runs `vorn-dev ARGS` under the plan; `counts_file` is where the child
// writes its counts.
WorkResult run_vorn_dev_under(const std::vector<std::string>& args, const testing::FaultPlan& plan,
                              testing::FaultCounts& counts, const std::string& counts_file);

}  // namespace vorn::faults
