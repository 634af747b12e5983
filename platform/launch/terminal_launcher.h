// Opening a script in a terminal window for the person to watch (the relay
// hands a stopped coding agent's work to another agent there). The desktop's
// terminal is the first of these found on PATH: `x-terminal-emulator -e`
// (Debian's choice of terminal), `gnome-terminal --`, `konsole -e`,
// `xterm -e`; the script runs with its own interpreter line.
//
// Implementations: the desktop's (below) and a recording double
// (fake_terminal_launcher.h). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

class TerminalLauncher {
 public:
  virtual ~TerminalLauncher() = default;
  // True when a terminal was started on the script. What the script does in
  // it (an agent that fails at once) is the person's to see there.
  virtual bool open_script(const std::string& script_path) = 0;
};

// The command lines tried for a script, in order.
std::vector<std::vector<std::string>> terminal_commands(const std::string& script_path);

// Tries each command whose program is on PATH, in order, until one starts.
// Only a terminal that cannot be started at all (not executable, its
// interpreter missing) is passed over: how a started one ends says nothing
// the next could do better (many end with the script's status), and trying
// the next would run the script a second time. The terminal runs in a
// session of its own, detached from this process, and is reaped when it ends.
class DesktopTerminalLauncher : public TerminalLauncher {
 public:
  bool open_script(const std::string& script_path) override;
};

// The program's path when `name` is found as an executable file on PATH (or
// is a path itself); none otherwise.
std::optional<std::string> find_on_path(const std::string& name);

}  // namespace vorn::platform
