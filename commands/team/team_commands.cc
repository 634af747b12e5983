/*
 * Registers the team commands by calling the folder, handover and project registrations in that
 * order.
 */
#include "commands/team/team_commands.h"

namespace vorn::commands {

void register_team_commands(CommandTable& table) {
  register_team_folder_commands(table);
  register_team_handover_commands(table);
  register_team_project_commands(table);
}

}  // namespace vorn::commands
