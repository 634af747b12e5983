// The relay to another agent: when a coding agent stopped at its usage limit,
// the conversation is written to a file and a small script starts another
// agent (Codex, or the command named by VORN_RELAY_AGENT) in the project's
// folder, with a prompt that points at that file, in a terminal window.
// The relay is off until the person switches it on (`relay_to_codex`).
//
// The relay's files live in the folder "relay" of Vorn's data folder, both
// named by one stamp (Unix milliseconds): "<stamp>.md" (the conversation) and
// "<stamp>.command" (the script, 0755). Each is created new, never replacing
// a file ("<stamp> (2).md" when the name is taken).
//
// Callers pass their own connection. Thread-safe as far as the connection is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "platform/launch/terminal_launcher.h"
#include "platform/system/clock.h"
#include "recall/limits/burn.h"

namespace vorn::commands {

inline constexpr std::string_view kRelaySettingKey = "relay_to_codex";

// True exactly when `relay_to_codex` holds "on" (letter case counts).
bool relay_enabled(Db& db);

// Where the agent is looked for.
struct RelayAgentSearch {
  std::optional<std::string> named;       // VORN_RELAY_AGENT when set: used as it is
  std::optional<std::string> home;        // the person's home folder
  std::optional<std::string> npm_prefix;  // npm's global prefix, when configured
};

// The search as the environment gives it: VORN_RELAY_AGENT, the home folder
// given, and npm's prefix from NPM_CONFIG_PREFIX, else the `prefix` line of
// ~/.npmrc.
RelayAgentSearch relay_agent_search(std::optional<std::string> home);

// The places "codex" is looked for, in order: ~/.local/bin, /usr/local/bin,
// /usr/bin, npm's global bin (its prefix's, then ~/.npm-global/bin), then
// ~/.bun/bin and ~/.volta/bin. Without a home only the others.
std::vector<std::string> relay_agent_candidates(const RelayAgentSearch& search);

// The named agent, else the first candidate that is an existing regular file
// (links followed); none when there is none.
std::optional<std::string> find_relay_agent(const RelayAgentSearch& search);

// The folder "relay" in Vorn's data folder (not created); none without a home.
std::optional<std::string> relay_dir();

std::string relay_prompt(std::string_view title, std::string_view conversation_path);

// "#!/bin/sh", "cd <folder> || exit 1", "exec <agent> <prompt>", each line
// ended by a line feed and each value quoted with shell_quote, so the shell
// reads every one back byte for byte, whatever it holds.
std::string write_relay_script(std::string_view project_folder, std::string_view agent,
                               std::string_view prompt);

struct RelayPorts {
  platform::TerminalLauncher* terminal;
  platform::Clock* clock;             // the stamp
  std::optional<std::string> folder;  // relay_dir()
  std::optional<std::string> agent;   // find_relay_agent()
};

// Relays one stopped session; true when a terminal opened on its script (and
// then its thread is marked as awaiting the agent's new session). Any failure
// is silent and leaves the files already written: false.
bool relay_session(Db& db, const WallSession& session, const RelayPorts& ports);

}  // namespace vorn::commands
