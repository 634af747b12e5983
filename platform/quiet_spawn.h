// Starting a helper program quietly: searched on PATH, given an argument
// vector (never a shell string), its standard input and output on /dev/null.
// Thread-safe.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vorn::platform {

// The child's process id, left for the caller to reap; -1 when it could not
// be started.
pid_t spawn_quietly(const std::vector<std::string>& argv);

}  // namespace vorn::platform
