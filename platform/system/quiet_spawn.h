// Starting a helper program quietly: found on PATH or by its path, given an argument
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

// The same for the program at the full path `program` (not searched), given
// `argv` as its arguments; with `own_session` it leads a session of its own,
// so it outlives this process's terminal and signals to its group.
pid_t spawn_quietly_at(const std::string& program, const std::vector<std::string>& argv, bool own_session);

// Waits for the child on a detached thread of its own, so that it never
// lingers as a zombie and the caller does not wait.
void reap_in_background(pid_t pid);

// spawn_quietly, then reap_in_background. False when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

}  // namespace vorn::platform
