/*
 * Builds the rejection text for an unknown command, e.g. "Command foo not found".
 */
#include "commands/router/answer.h"

namespace vorn::commands {

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace vorn::commands
