/*
 * Starts a program directly with posix_spawn and collects its output. The child gets a copy of
 * this process's environment, changed as asked, and its stdin is opened from a file. Its stdout
 * and stderr are read through two pipes until both close, then the child is reaped for its exit
 * status. run_vorn_dev wraps this for the vorn-dev binary under bin_dir(). Every failure before
 * the child starts gives back an empty ProgramResult with status -1.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/temp_home.h"

extern char** environ;

namespace vorn::testing {

ProgramResult run_program(const std::vector<std::string>& argv, const EnvChanges& env,
                          const std::string& input) {
  ProgramResult result;
  if (argv.empty()) return result;

  // Every inherited variable whose name appears in env is dropped, whether env sets it or removes
  // it; the ones with a value are then appended. For example, env {{"LANG","C"},{"HOME",nullopt}}
  // drops LANG and HOME and adds LANG=C.
  std::vector<std::string> vars;
  for (char** e = environ; *e; e++) {
    std::string v = *e;
    std::string name = v.substr(0, v.find('='));
    bool changed = false;
    for (const auto& [n, value] : env) changed = changed || n == name;
    if (!changed) vars.push_back(v);
  }
  for (const auto& [n, value] : env)
    if (value) vars.push_back(n + "=" + *value);
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  // Copied because posix_spawn wants char* and argv's strings are const; argp and envp point into
  // args and vars, so those must outlive the spawn.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must be closed here, or read would never see end of file and the loop
  // below would not end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  // Both pipes are polled together so a child filling one pipe is never stuck while the parent
  // waits on the other; a read of 0 or an error retires that pipe.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      }
    }
  }
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string run_vorn_dev(const std::vector<std::string>& args, int* status) {
  std::vector<std::string> argv = {bin_dir() + "/vorn-dev"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProgramResult r = run_program(argv);
  *status = r.status;
  return r.out;
}

}  // namespace vorn::testing
