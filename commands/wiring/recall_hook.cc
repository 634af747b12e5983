/*
 * Adds or drops Vorn's recall hook group in Claude Code's settings JSON. set_recall_hook finds the
 * tool server (only when switching on) and the settings path, then hands an editing callback to
 * update_json_file. The callback uses has_recall_hook to decide whether anything changes, and runs
 * remove_recall_hooks before appending recall_hook_entry. recall_hook_installed only reads the
 * file. Every recognition step rests on is_recall_hook's test of the command string.
 */
#include "commands/wiring/recall_hook.h"

#include "base/files/folders.h"
#include "base/text/shell_quote.h"
#include "base/text/utf8.h"
#include "commands/wiring/config_file.h"
#include "commands/wiring/mcp_clients.h"

namespace vorn::commands {

namespace {

// Seconds Claude Code gives the hook before it goes on without it.
constexpr int kHookTimeoutSecs = 10;

// A group counts when its "hooks" member is an array holding any entry that is_recall_hook
// accepts. A missing member, or one that is not an array, means no.
bool holds_recall_hook(const json& group) {
  const json* hooks = json_member(group, "hooks");
  if (!hooks || !hooks->is_array()) return false;
  for (const json& hook : *hooks)
    if (is_recall_hook(hook)) return true;
  return false;
}

}  // namespace

std::optional<std::string> claude_settings_path(const CommandPaths& paths) {
  if (!paths.home || paths.home->empty()) return std::nullopt;
  return join_path(*paths.home, ".claude/settings.json");
}

std::string recall_command(const std::string& tool_server) {
  // The path as the JSON text will hold it, so the shell gets what is written.
  return shell_quote(sanitize_utf8(tool_server)) + " hook recall";
}

json recall_hook_entry(const std::string& tool_server) {
  json hook = {{"type", "command"},
               {"command", recall_command(tool_server)},
               {"timeout", kHookTimeoutSecs}};
  return json{{"hooks", json::array({hook})}};
}

bool is_recall_hook(const json& hook) {
  std::optional<std::string_view> command = json_string_view(hook, "command");
  // The match is on the text alone, so an entry from another install still counts. For example,
  // "/opt/vorn-mcp hook recall" matches: it contains vorn-mcp and ends with the suffix.
  return command && command->find("vorn-mcp") != std::string_view::npos &&
         command->ends_with("hook recall");
}

bool has_recall_hook(const json& settings) {
  const json* hooks = json_member(settings, "hooks");
  const json* groups = hooks ? json_member(*hooks, "UserPromptSubmit") : nullptr;
  if (!groups || !groups->is_array()) return false;
  for (const json& group : *groups)
    if (holds_recall_hook(group)) return true;
  return false;
}

void remove_recall_hooks(json& settings) {
  if (!settings.is_object()) return;
  auto hooks = settings.find("hooks");
  if (hooks == settings.end() || !hooks->is_object()) return;
  auto groups = hooks->find("UserPromptSubmit");
  if (groups != hooks->end() && groups->is_array()) {
    json kept = json::array();
    for (json& group : *groups) {
      // Groups that are not objects, or that have no "hooks" array, are kept as they are.
      auto entries = group.is_object() ? group.find("hooks") : group.end();
      if (entries != group.end() && entries->is_array()) {
        json others = json::array();
        for (json& hook : *entries)
          if (!is_recall_hook(hook)) others.push_back(std::move(hook));
        if (others.empty()) continue;  // a group left with nothing to run goes too
        *entries = std::move(others);
      }
      kept.push_back(std::move(group));
    }
    // An event list left with no groups is erased rather than left as [].
    if (kept.empty())
      hooks->erase(groups);
    else
      *groups = std::move(kept);
  }
  // This runs even when UserPromptSubmit was absent, so an already empty "hooks" object is dropped
  // too.
  if (hooks->empty()) settings.erase(hooks);
}

std::expected<void, WiringRefusal> set_recall_hook(const CommandPaths& paths, bool on) {
  using Step = WiringRefusal::Step;
  std::optional<std::string> tool_server;
  if (on) {
    tool_server = tool_server_path(paths);
    if (!tool_server) return std::unexpected(WiringRefusal{Step::kNoToolServer});
  }
  std::optional<std::string> path = claude_settings_path(paths);
  if (!path) return std::unexpected(WiringRefusal{Step::kNoHome});
  // update_json_file may re-read the file and call this again, so the edit works only from the
  // `settings` it is given.
  std::expected<void, ConfigRefusal> written = update_json_file(*path, [&](json& settings) {
    if (!on) {
      // Switching off with nothing to take out writes nothing. A read-only file without our entry
      // therefore still succeeds.
      if (!has_recall_hook(settings)) return JsonEdit::kNothing;
      remove_recall_hooks(settings);
      return JsonEdit::kWrite;
    }
    // A document that is not an object is refused rather than replaced, so the rest of the file is
    // never lost.
    if (!settings.is_object()) return JsonEdit::kRefuse;
    // Taken out first, so switching on twice never leaves two.
    remove_recall_hooks(settings);
    if (!settings.contains("hooks")) settings["hooks"] = json::object();
    json& hooks = settings["hooks"];
    if (!hooks.is_object()) return JsonEdit::kRefuse;
    if (!hooks.contains("UserPromptSubmit")) hooks["UserPromptSubmit"] = json::array();
    json& groups = hooks["UserPromptSubmit"];
    if (!groups.is_array()) return JsonEdit::kRefuse;
    groups.push_back(recall_hook_entry(*tool_server));
    return JsonEdit::kWrite;
  });
  // The error carries the file's own reason, such as kReadOnly or kKeepsChanging.
  if (!written) return std::unexpected(WiringRefusal{Step::kFile, written.error()});
  return {};
}

bool recall_hook_installed(const CommandPaths& paths) {
  std::optional<std::string> path = claude_settings_path(paths);
  if (!path) return false;
  std::optional<json> settings = read_json_file(*path);
  return settings && has_recall_hook(*settings);
}

}  // namespace vorn::commands
