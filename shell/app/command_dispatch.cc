/*
 * Builds the rejection sentence the bridge gives when no dispatcher knows the command name.
 */
#include "shell/app/command_dispatch.h"

namespace vorn::shell {

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace vorn::shell
