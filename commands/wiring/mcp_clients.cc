/*
 * Knows three MCP clients and where each one keeps its configuration file, and wires Vorn's tool
 * server, the vorn-mcp program, into them. connect_client looks up the client, finds vorn-mcp
 * among the installed programs and works out the client's config path. It then has
 * update_json_file set mcpServers.vorn in that file to a command entry. has_server_entry only
 * reads the file to look for that entry, and mcp_config_block_text prints the same entry as a
 * block to paste in by hand.
 */
#include "commands/wiring/mcp_clients.h"

#include <sys/stat.h>

#include "base/files/folders.h"
#include "base/text/utf8.h"

namespace vorn::commands {

namespace {

// Each entry gives the client's id, its display name, whether its file is under the
// application-support folder rather than the home folder, and the file's path relative to that
// folder.
const std::array<McpClient, 3> kClients = {{
    {"claude-desktop", "Claude Desktop", true, "Claude/claude_desktop_config.json"},
    {"claude-code", "Claude Code", false, ".claude.json"},
    {"cursor", "Cursor", false, ".cursor/mcp.json"},
}};

}  // namespace

const std::array<McpClient, 3>& mcp_client_table() { return kClients; }

const McpClient* find_mcp_client(std::string_view id) {
  for (const McpClient& client : kClients)
    if (client.id == id) return &client;
  return nullptr;
}

std::optional<std::string> client_config_path(const CommandPaths& paths, const McpClient& client) {
  // For Claude Desktop, the path joins paths.app_support with "Claude/claude_desktop_config.json".
  // A missing or empty base gives no path at all.
  const std::optional<std::string>& base = client.in_app_support ? paths.app_support : paths.home;
  if (!base || base->empty()) return std::nullopt;
  return join_path(*base, std::string(client.config_file));
}

std::optional<std::string> tool_server_path(const CommandPaths& paths) {
  if (!paths.programs || paths.programs->empty()) return std::nullopt;
  std::string path = join_path(*paths.programs, "vorn-mcp");
  struct stat st {};
  // Only existence is checked: stat succeeding is enough, whatever kind of file is there.
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

json mcp_server_entry(const std::string& tool_server) {
  // The path is passed through sanitize_utf8 so that the written file stays valid UTF-8, which
  // update_json_file requires before it will change a file again.
  return json{{"command", sanitize_utf8(tool_server)}, {"args", json::array()}};
}

bool has_server_entry(const CommandPaths& paths, const McpClient& client) {
  std::optional<std::string> path = client_config_path(paths, client);
  if (!path) return false;
  std::optional<json> document = read_json_file(*path);
  if (!document) return false;
  const json* servers = json_member(*document, "mcpServers");
  // Both levels must be present. A file that is missing the entry, unreadable or not JSON all
  // count as "no entry".
  return servers && json_member(*servers, "vorn");
}

std::expected<std::string, WiringRefusal> connect_client(const CommandPaths& paths,
                                                         std::string_view id) {
  using Step = WiringRefusal::Step;
  const McpClient* client = find_mcp_client(id);
  if (!client) return std::unexpected(WiringRefusal{Step::kUnknownClient});
  std::optional<std::string> tool_server = tool_server_path(paths);
  if (!tool_server) return std::unexpected(WiringRefusal{Step::kNoToolServer});
  std::optional<std::string> path = client_config_path(paths, *client);
  if (!path) return std::unexpected(WiringRefusal{Step::kNoHome});
  json entry = mcp_server_entry(*tool_server);
  // The edit can run again on a fresh read if the client rewrites the file in between. Each run
  // just sets the same entry, so repeating it changes nothing further.
  std::expected<void, ConfigRefusal> written = update_json_file(*path, [&](json& document) {
    if (!document.is_object()) return JsonEdit::kRefuse;
    // A "mcpServers" that is there but not an object (null included) is the
    // client's business: refused rather than replaced.
    if (!document.contains("mcpServers")) document["mcpServers"] = json::object();
    json& servers = document["mcpServers"];
    if (!servers.is_object()) return JsonEdit::kRefuse;
    // Any existing "vorn" entry is replaced, and the other servers are kept.
    servers["vorn"] = entry;
    return JsonEdit::kWrite;
  });
  if (!written) return std::unexpected(WiringRefusal{Step::kFile, written.error()});
  return *path;
}

std::optional<std::string> mcp_config_block_text(const CommandPaths& paths) {
  std::optional<std::string> tool_server = tool_server_path(paths);
  if (!tool_server) return std::nullopt;
  // Nothing is written to disk here: this is just the text of the entry connect_client would
  // write.
  return json_dump_pretty(json{{"mcpServers", {{"vorn", mcp_server_entry(*tool_server)}}}});
}

}  // namespace vorn::commands
