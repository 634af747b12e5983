// The prompt hook in Claude Code's settings (the home folder's
// ".claude/settings.json"): a group under "hooks"."UserPromptSubmit" whose
// one hook runs `vorn-mcp hook recall`, so that relevant past turns join the
// agent's context on every prompt. Installed once, removed cleanly; every
// other hook and setting stays. The file is changed through config_file.h.
// Thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/json/json_util.h"
#include "commands/ports/command_context.h"
#include "commands/wiring/mcp_clients.h"

namespace vorn::commands {

// home + "/.claude/settings.json"; none without a home folder.
std::optional<std::string> claude_settings_path(const CommandPaths& paths);

// The command the hook runs: the tool server's path quoted for a POSIX shell
// (Claude Code runs hook commands through `sh -c`), then " hook recall".
std::string recall_command(const std::string& tool_server);

// {"hooks": [{"command": <recall command>, "timeout": 10, "type": "command"}]}
json recall_hook_entry(const std::string& tool_server);

// A hook entry of ours, from this installation or an earlier one elsewhere:
// an object whose "command" is a string containing "vorn-mcp" and ending
// with "hook recall".
bool is_recall_hook(const json& hook);

// Whether "hooks"."UserPromptSubmit" is an array with a group whose "hooks"
// array holds one of our entries.
bool has_recall_hook(const json& settings);

// Drops our entries from every "UserPromptSubmit" group, then every group
// left with an empty "hooks" array, then "UserPromptSubmit" when it is empty
// and "hooks" when that is empty. Other hook events stay as they are.
void remove_recall_hooks(json& settings);

// Installs (one entry, at the end) or removes the hook. Succeeds when the
// file now says what was asked; otherwise the file stays as it was and the
// refusal says why (no tool server to install, no home folder, or the file's
// own reason: it cannot be read or written, is not JSON, has a shape the
// entry cannot be put into…).
std::expected<void, WiringRefusal> set_recall_hook(const CommandPaths& paths, bool on);

// Whether the file holds one of our entries; false when it cannot be read.
bool recall_hook_installed(const CommandPaths& paths);

}  // namespace vorn::commands
