/*
 * Adds every group of work commands (recent work, search, import, history and profile) to the
 * given command table.
 */
#include "commands/work/work_commands.h"

namespace vorn::commands {

void register_work_commands(CommandTable& table) {
  register_recent_work_commands(table);
  register_search_command(table);
  register_import_command(table);
  register_history_commands(table);
  register_profile_command(table);
}

}  // namespace vorn::commands
