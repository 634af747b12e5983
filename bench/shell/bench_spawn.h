// Starting the programs a desktop benchmark measures.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace vorn::bench {

// Starts argv with its standard output and error in `out_path` (made anew),
// its input from `input` when that is given, and `close_in_child` closed in
// it (the write end of that input's pipe); the pid, or -1.
inline pid_t spawn_to(const std::vector<std::string>& argv, const std::string& out_path, int input = -1,
                      int close_in_child = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (close_in_child >= 0) posix_spawn_file_actions_addclose(&actions, close_in_child);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace vorn::bench
