#include "commands/command_groups.h"

#include "commands/counters/counter_commands.h"
#include "commands/settings/settings_commands.h"
#include "commands/team/team_commands.h"

namespace vorn::commands {

void register_command_groups(CommandTable& table) {
  register_settings_commands(table);
  register_counter_commands(table);
  register_team_commands(table);
}

}  // namespace vorn::commands
