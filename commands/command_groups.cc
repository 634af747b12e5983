/*
 * Builds the one command table this build serves by calling each group's registration function in
 * turn, all into the same table. The groups are added in the order written here, and the shell's
 * synchronous commands are added to this table as well.
 */
#include "commands/command_groups.h"

#include "commands/account/account_commands.h"
#include "commands/counters/counter_commands.h"
#include "commands/handover/handover_commands.h"
#include "commands/keys/key_commands.h"
#include "commands/memory/memory_commands.h"
#include "commands/relay/relay_commands.h"
#include "commands/settings/settings_commands.h"
#include "commands/sharing/sharing_commands.h"
#include "commands/team/team_commands.h"
#include "commands/wiring/wiring_commands.h"
#include "commands/work/work_commands.h"

namespace vorn::commands {

void register_command_groups(CommandTable& table) {
  register_settings_commands(table);
  register_counter_commands(table);
  register_sharing_commands(table);
  register_account_commands(table);
  register_team_commands(table);
  register_work_commands(table);
  register_handover_commands(table);
  register_memory_commands(table);
  register_relay_commands(table);
  register_key_commands(table);
  register_wiring_commands(table);
}

}  // namespace vorn::commands
