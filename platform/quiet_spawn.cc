/*
 * Starts argv through posix_spawnp with the parent's environment. In the child, descriptors 0, 1
 * and 2 are reopened on /dev/null; reaping the child is left to the caller.
 */
#include "platform/quiet_spawn.h"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace vorn::platform {

pid_t spawn_quietly(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers stay valid for the call because argv is const and outlives it. The cast is only
  // there to fit posix_spawn's char* parameters.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace vorn::platform
