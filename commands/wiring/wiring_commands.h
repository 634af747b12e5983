// Wiring Vorn into other programs: the tool server's entry in MCP clients
// (`connect_mcp`, `mcp_clients`, `mcp_config_block`) and the prompt hook in
// Claude Code (`set_recall`, `recall_status`). No body rejects a call: a
// failure answers null, false or leaves a client out, and the other
// program's file stays as it was (config_file.h says how it is changed).
#pragma once

#include "commands/router/command_table.h"

namespace vorn::commands {

void register_wiring_commands(CommandTable& table);

}  // namespace vorn::commands
