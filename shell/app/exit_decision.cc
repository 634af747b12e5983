/*
 * Lets the event loop end once quitting has begun, or for an exit code equal to kRestartExitCode.
 */
#include "shell/app/exit_decision.h"

namespace vorn::shell {

bool exit_allowed(bool quitting, std::optional<int> code) {
  return quitting || (code && *code == kRestartExitCode);
}

}  // namespace vorn::shell
