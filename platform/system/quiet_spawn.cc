/*
 * Starts helper programs with posix_spawn, with all three standard streams on /dev/null. A program
 * is found either by searching PATH for argv[0] or by an explicit path. reap_in_background then
 * waits for a child on a detached thread so it never stays a zombie.
 */
#include "platform/system/quiet_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace vorn::platform {

namespace {

pid_t spawn(const char* program, bool search_path, const std::vector<std::string>& argv, bool own_session) {
  // An empty argv has no program name to pass, so nothing is started.
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // With POSIX_SPAWN_SETSID the child leads a new session rather than joining this one.
  if (own_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = search_path ? posix_spawnp(&pid, program, &actions, &attr, args.data(), environ)
                       : posix_spawn(&pid, program, &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // Any nonzero rc is reported as -1; the child's exit status is left to whoever reaps it.
  return rc == 0 ? pid : -1;
}

}  // namespace

pid_t spawn_quietly(const std::vector<std::string>& argv) {
  return argv.empty() ? -1 : spawn(argv[0].c_str(), true, argv, false);
}

pid_t spawn_quietly_at(const std::string& program, const std::vector<std::string>& argv, bool own_session) {
  // Unlike spawn_quietly, this takes the program path separately from argv, so argv[0] may name
  // the program differently.
  return spawn(program.c_str(), false, argv, own_session);
}

void reap_in_background(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool spawn_detached(const std::vector<std::string>& argv) {
  pid_t pid = spawn_quietly(argv);
  if (pid < 0) return false;
  reap_in_background(pid);
  return true;
}

}  // namespace vorn::platform
