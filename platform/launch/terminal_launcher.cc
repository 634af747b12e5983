/*
 * Finds programs on PATH as a shell would and opens a script in the first terminal from a fixed
 * list that starts. open_script walks terminal_commands in order, resolves each program with
 * find_on_path and spawns it in its own session; a failed spawn moves on to the next command, a
 * started one is reaped in the background.
 */
#include "platform/launch/terminal_launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/system/quiet_spawn.h"

namespace vorn::platform {
namespace {

// Both checks are needed: access() alone accepts a searchable folder as executable.
bool executable_file(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::vector<std::string>> terminal_commands(const std::string& script_path) {
  return {{"x-terminal-emulator", "-e", script_path},
          {"gnome-terminal", "--", script_path},
          {"konsole", "-e", script_path},
          {"xterm", "-e", script_path}};
}

std::optional<std::string> find_on_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // A name holding '/' is taken as a path and checked where it is, never searched for.
  if (name.find('/') != std::string::npos) {
    if (executable_file(name)) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry of PATH is the current folder.
    std::string candidate = end > start ? dirs.substr(start, end - start) : std::string(".");
    candidate += '/';
    candidate += name;
    if (executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

bool DesktopTerminalLauncher::open_script(const std::string& script_path) {
  for (const std::vector<std::string>& command : terminal_commands(script_path)) {
    std::optional<std::string> program = find_on_path(command[0]);
    if (!program) continue;
    // A program that cannot be executed fails here, in the spawn itself.
    pid_t pid = spawn_quietly_at(*program, command, /*own_session=*/true);
    // A negative pid means the spawn itself failed, so the next terminal is tried.
    if (pid < 0) continue;
    reap_in_background(pid);
    return true;
  }
  return false;
}

}  // namespace vorn::platform
