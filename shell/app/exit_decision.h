// Whether a request to end the event loop goes ahead. The application keeps
// running when windows close: an exit is let through only once quitting has
// begun (the quit command, the tray's "Quit Vorn", SIGTERM) or for the
// shell's restart code. Pure.
#pragma once

#include <optional>

namespace vorn::shell {

inline constexpr int kRestartExitCode = 2147483647;

bool exit_allowed(bool quitting, std::optional<int> code);

}  // namespace vorn::shell
