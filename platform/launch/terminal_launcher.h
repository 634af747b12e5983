// Opening a script in a terminal window for the person to watch (the relay
// hands a stopped coding agent's work to another agent there). The desktop's
// terminal is the first of these found on PATH: `x-terminal-emulator -e`
// (Debian's choice of terminal), `gnome-terminal --`, `konsole -e`,
// `xterm -e`; the script runs with its own interpreter line.
//
// Implementations: the desktop's (below) and a recording double
// (fake_terminal_launcher.h). Thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

class TerminalLauncher {
 public:
  virtual ~TerminalLauncher() = default;
  // True when a terminal was started on the script and did not fail at once.
  virtual bool open_script(const std::string& script_path) = 0;
};

// The command lines tried for a script, in order.
std::vector<std::vector<std::string>> terminal_commands(const std::string& script_path);

// Tries each command whose program is on PATH. A terminal keeps running
// while the script does (some hand the window to a server and end at once),
// so one that is still running after `grace`, or ended with status 0, has
// opened; one that ended otherwise has not, and the next is tried. The
// terminal runs in a session of its own, detached from this process, and is
// reaped when it ends.
class DesktopTerminalLauncher : public TerminalLauncher {
 public:
  explicit DesktopTerminalLauncher(std::chrono::milliseconds grace = std::chrono::milliseconds(1500))
      : grace_(grace) {}
  bool open_script(const std::string& script_path) override;

 private:
  std::chrono::milliseconds grace_;
};

// The program's path when `name` is found as an executable file on PATH (or
// is a path itself); none otherwise.
std::optional<std::string> find_on_path(const std::string& name);

}  // namespace vorn::platform
