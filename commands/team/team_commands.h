// The team commands: where the team folder is and who the person is in it
// (start, join, find, choose, name, describe, show), and the handovers and
// project memories shared through it. No command rejects a call: every
// failure answers null, false, an empty list or a false flag. The folder is
// shared with other people's machines through their cloud drive, so what is
// read from it is confined to it and capped, and what is written is one-line
// in its front matter and replaced whole (recall/team).
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_team_commands(CommandTable& table);

// The three parts, one file each.
void register_team_folder_commands(CommandTable& table);
void register_team_handover_commands(CommandTable& table);
void register_team_project_commands(CommandTable& table);

}  // namespace vorn::commands
