// What the team features read from the settings: the person's name as it
// appears in team files, and the team folder when one is set and exists.
// Never raise: an index that cannot be opened or read gives the defaults.
// Thread-safe (each call uses its own connection or the caller's).
#pragma once

#include <optional>
#include <string>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

// The setting `team.name` trimmed of white space; none when it is absent or blank.
std::optional<std::string> team_name(Db& db);

// team_name, or "Me" when there is none.
std::string display_name(Db& db);
// The same on a connection of its own ("Me" when the index cannot be opened).
std::string display_name();

// The setting `team.folder` when it names an existing folder; none otherwise.
std::optional<std::string> team_folder(Db& db);
// The same on a connection of its own (none when the index cannot be opened).
std::optional<std::string> team_folder();

}  // namespace vorn
