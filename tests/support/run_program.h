// Test fixture support: runs vorn-dev from the build's program folder with an
// argument vector (no shell) in the current environment, so a TempHome is
// what it sees, and gives back what it printed on standard output.
#pragma once

#include <string>
#include <vector>

namespace vorn::testing {

// `status` gets the exit status, or -1 when the program could not be started
// or did not exit normally.
std::string run_vorn_dev(const std::vector<std::string>& args, int* status);

}  // namespace vorn::testing
