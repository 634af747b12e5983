// What the person is told when an entry of ours could not be written into
// another program's file: one sentence for each reason the file gave, so
// that nobody is asked to fix a file that is fine, and told what they can do
// instead. The Connections page shows connect_mcp's, the Overview's switch
// set_recall's. Thread-safe (pure functions).
#pragma once

#include <string>
#include <string_view>

#include "commands/wiring/config_file.h"

namespace vorn::commands {

// Why Vorn could not be added to the MCP client named `client` ("Cursor").
std::string connect_refusal_text(std::string_view client, ConfigRefusal why);
// connect_mcp without a tool server beside the program.
std::string connect_no_tool_server_text(std::string_view client);

// Why the prompt hook could not be switched in Claude Code's settings file.
std::string recall_refusal_text(ConfigRefusal why);
// set_recall without a tool server beside the program.
std::string recall_no_tool_server_text();

}  // namespace vorn::commands
