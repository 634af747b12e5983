#include "platform/launch/terminal_launcher.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/system/quiet_spawn.h"

namespace vorn::platform {
namespace {

enum class Started { kRunning, kEndedWell, kFailed };

// Starts the command (a full path) in a session of its own and watches it
// for `grace`; a child still running then is reaped by a thread of its own.
Started start_and_watch(const std::string& program, const std::vector<std::string>& argv,
                        std::chrono::milliseconds grace) {
  pid_t pid = spawn_quietly_at(program, argv, /*own_session=*/true);
  if (pid < 0) return Started::kFailed;

  auto deadline = std::chrono::steady_clock::now() + grace;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Started::kEndedWell : Started::kFailed;
    }
    if (done < 0 && errno != EINTR) return Started::kFailed;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  reap_in_background(pid);
  return Started::kRunning;
}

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
    if (start_and_watch(*program, command, grace_) != Started::kFailed) return true;
  }
  return false;
}

}  // namespace vorn::platform
