#include "commands/wiring/wiring_commands.h"

#include <sys/stat.h>

#include "base/text/utf8.h"
#include "commands/counters/counter_commands.h"
#include "commands/wiring/mcp_clients.h"
#include "commands/wiring/recall_hook.h"
#include "commands/wiring/refusal_texts.h"

namespace vorn::commands {

namespace {

// A client unknown or without a home folder answers null, as the page never
// offers one; every other refusal rejects the call with its reason, for the
// page to show.
BodyResult connect_mcp(const CommandArgs& args, const CommandContext& ctx) {
  using Step = WiringRefusal::Step;
  std::expected<std::string, WiringRefusal> path = connect_client(ctx.paths, args.string("client"));
  if (!path) {
    const McpClient* client = find_mcp_client(args.string("client"));
    switch (path.error().step) {
      case Step::kUnknownClient:
      case Step::kNoHome:
        return nullptr;
      case Step::kNoToolServer:
        return std::unexpected(connect_no_tool_server_text(client->name));
      case Step::kFile:
        return std::unexpected(connect_refusal_text(client->name, path.error().file));
    }
    return nullptr;
  }
  record_event(ctx, UsageEvent::connected());
  return sanitize_utf8(*path);
}

BodyResult mcp_clients(const CommandArgs&, const CommandContext& ctx) {
  ordered_json listed = ordered_json::array();
  for (const McpClient& client : mcp_client_table()) {
    std::optional<std::string> path = client_config_path(ctx.paths, client);
    struct stat st {};
    // Only clients whose file is there are listed.
    if (!path || stat(path->c_str(), &st) != 0) continue;
    listed.push_back(
        ordered_json::array({client.id, client.name, has_server_entry(ctx.paths, client)}));
  }
  return listed;
}

BodyResult mcp_config_block(const CommandArgs&, const CommandContext& ctx) {
  std::optional<std::string> block = mcp_config_block_text(ctx.paths);
  if (!block) return nullptr;
  return *block;
}

// Without a home folder the answer is false; every other refusal rejects the
// call with its reason.
BodyResult set_recall(const CommandArgs& args, const CommandContext& ctx) {
  using Step = WiringRefusal::Step;
  std::expected<void, WiringRefusal> set = set_recall_hook(ctx.paths, args.boolean("on"));
  if (set) return true;
  switch (set.error().step) {
    case Step::kUnknownClient:
    case Step::kNoHome:
      return false;
    case Step::kNoToolServer:
      return std::unexpected(recall_no_tool_server_text());
    case Step::kFile:
      return std::unexpected(recall_refusal_text(set.error().file));
  }
  return false;
}

BodyResult recall_status(const CommandArgs&, const CommandContext& ctx) {
  return recall_hook_installed(ctx.paths);
}

}  // namespace

void register_wiring_commands(CommandTable& table) {
  table.add("connect_mcp", connect_mcp);
  table.add("mcp_clients", mcp_clients);
  table.add("mcp_config_block", mcp_config_block);
  table.add("set_recall", set_recall);
  table.add("recall_status", recall_status);
}

}  // namespace vorn::commands
