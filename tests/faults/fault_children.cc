/*
 * Runs vorn-dev as a child with the fault shim preloaded and the plan handed over in its
 * environment, then reads the fault counts the child wrote to a file. Exit status zero means
 * success; output and errors are joined as what it said.
 */
#include "tests/faults/fault_children.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/run_program.h"
#include "tests/support/temp_home.h"

namespace vorn::faults {

std::string preload_library() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  std::filesystem::path lib = self.parent_path() / "libvorn_fault_vfs_preload.so";
  return std::filesystem::exists(lib) ? lib.string() : "";
}

WorkResult run_vorn_dev_under(const std::vector<std::string>& args, const testing::FaultPlan& plan,
                              testing::FaultCounts& counts, const std::string& counts_file) {
  // Removed first so that counts left by an earlier run are never taken for this run's.
  std::filesystem::remove(counts_file);
  testing::EnvChanges env = {{"LD_PRELOAD", preload_library()}};
  for (auto& [name, value] : testing::fault_env(plan, counts_file)) env.emplace_back(name, value);
  std::vector<std::string> argv = {testing::bin_dir() + "/vorn-dev"};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::ProgramResult r = testing::run_program(argv, env);
  // A crash is never an answer.
  EXPECT_GE(r.status, 0) << "vorn-dev did not exit: " << r.out << r.err;
  // A missing or unreadable counts file gives empty counts.
  counts = testing::read_fault_counts(counts_file).value_or(testing::FaultCounts{});
  return WorkResult{r.status == 0, r.out + r.err};
}

}  // namespace vorn::faults
