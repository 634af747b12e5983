// The team folder and the person's team name as the team commands read them,
// each on a connection of its own from the context's index (so several
// bodies may ask at once). An index that cannot be opened reads as no team
// folder and the name "Me". Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "commands/ports/command_context.h"

namespace vorn::commands {

// `team.folder` when it names an existing folder.
std::optional<std::string> current_team_folder(const CommandContext& ctx);

// `team.name` trimmed, else "Me": the name written into shared files and
// the one the person's context file is named by.
std::string current_display_name(const CommandContext& ctx);

}  // namespace vorn::commands
