// The tool server's entry in MCP clients: the clients Vorn knows and where
// each keeps its configuration, the path of `vorn-mcp` (beside the running
// program), the entry `{"args": [], "command": <path>}` under
// "mcpServers"."vorn", and the same entry as a block to paste by hand.
// Files are changed through config_file.h, so nothing else in them changes
// but the order of members. Thread-safe.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/json_util.h"
#include "commands/ports/command_context.h"
#include "commands/wiring/config_file.h"

namespace vorn::commands {

struct McpClient {
  std::string_view id;
  std::string_view name;
  bool in_app_support;          // under app_support, else under the home folder
  std::string_view config_file;  // relative to that folder
};

// Claude Desktop, Claude Code, Cursor, in that order.
const std::array<McpClient, 3>& mcp_client_table();

// The row whose id is exactly `id` (case and all); none otherwise.
const McpClient* find_mcp_client(std::string_view id);

// The absolute path of the client's configuration file; none when its base
// folder is unknown.
std::optional<std::string> client_config_path(const CommandPaths& paths, const McpClient& client);

// "vorn-mcp" in the running program's folder, when something is there.
std::optional<std::string> tool_server_path(const CommandPaths& paths);

// {"args": [], "command": path}, the path's bytes that are not UTF-8 replaced by U+FFFD.
json mcp_server_entry(const std::string& tool_server);

// Whether the client's file reads, parses, and has "mcpServers" as an object
// holding a member "vorn" (of any value).
bool has_server_entry(const CommandPaths& paths, const McpClient& client);

// Why an entry of ours was not written: a step before the file was reached,
// or the file's own refusal.
struct WiringRefusal {
  enum class Step { kUnknownClient, kNoHome, kNoToolServer, kFile };
  Step step = Step::kFile;
  ConfigRefusal file = ConfigRefusal::kUnreadable;  // why, when the step is kFile
};

// Puts the entry into the client's file (the file and its folders made when
// missing). The file's path when written; otherwise why nothing was written.
std::expected<std::string, WiringRefusal> connect_client(const CommandPaths& paths,
                                                         std::string_view id);

// The block for any other client: {"mcpServers": {"vorn": entry}} printed as
// the files are, without the final line feed. None without the tool server.
std::optional<std::string> mcp_config_block_text(const CommandPaths& paths);

}  // namespace vorn::commands
