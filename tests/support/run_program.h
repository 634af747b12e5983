// Test fixture support: runs a program with an argument vector (no shell) and
// collects its exit status and output. The child gets the test's environment
// (so a TempHome is what it sees), with the given variables set or, for an
// empty optional, removed; its standard input is the file `input` (by
// default /dev/null).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vorn::testing {

struct ProgramResult {
  int status = -1;  // exit status; -1 when it could not be started or did not exit normally
  std::string out;
  std::string err;
};

using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

ProgramResult run_program(const std::vector<std::string>& argv, const EnvChanges& env = {},
                          const std::string& input = "/dev/null");

// Runs vorn-dev from the build's program folder and gives back what it printed
// on standard output; `status` gets the exit status, or -1 as above.
std::string run_vorn_dev(const std::vector<std::string>& args, int* status);

}  // namespace vorn::testing
