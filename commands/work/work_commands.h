// The commands through which the front end lists and searches what the index
// holds, and brings export files into it:
//  - recent work and projects (`recent_work`, `projects`, `index_stats`,
//    `source_counts`),
//    and what keeps the index from being used (`index_problem`):
//    recent_work_commands.cc;
//  - search (`search_conversations`): search_command.cc;
//  - importing an export file (`import_export`): import_command.cc;
//  - handover history and the burn meter (`recent_handovers`, `burn_meter`):
//    history_commands.cc;
//  - "How I work" (`memory_profile`): profile_command.cc.
// Every body opens its own index connection and only reads, except the
// import. None rejects a call except the import, whose sentences are its
// own; an index that cannot be opened gives each command's empty answer
// (`source_counts`: null), and `index_problem` says why.
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_work_commands(CommandTable& table);

void register_recent_work_commands(CommandTable& table);
void register_search_command(CommandTable& table);
void register_import_command(CommandTable& table);
void register_history_commands(CommandTable& table);
void register_profile_command(CommandTable& table);

}  // namespace vorn::commands
