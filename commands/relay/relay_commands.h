// The relay's commands: relay_status ({"on", "agent"}: whether the relay is
// switched on and the agent it would start, looked for even when it is off)
// and set_relay (stores "on" or "off"; whether the write took).
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_relay_commands(CommandTable& table);

}  // namespace vorn::commands
