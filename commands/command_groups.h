// The groups of command bodies this build carries. Each group is a folder of
// its own under commands/ with one function that adds its bodies to the
// table; a new group adds one line here (and its folder to commands/
// CMakeLists.txt). The shell adds its synchronous commands to the same table.
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_command_groups(CommandTable& table);

}  // namespace vorn::commands
