// Settings: small text facts kept in the index's `settings` table between
// launches (never conversation content). Keys are case-sensitive; per-item
// keys are a prefix followed by the item ("stale:<source>",
// "share.id.<project path>"). Each key's value form and its meaning when
// absent are documented in doc/index_format.md. Operations never raise: reads
// give none on failure, writes give false.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

std::optional<std::string> settings_get(Db& db, std::string_view key);
bool settings_set(Db& db, std::string_view key, std::string_view value);
void settings_delete(Db& db, std::string_view key);

// "share.id.<path>" and "share.secret.<path>", the path exactly as given.
std::pair<std::string, std::string> share_keys(std::string_view project_path);

// Written once ("1"), when an indexing pass over the index first left no
// conversation for a later pass: until then the index is still being built
// and holds only part of what is on the machine.
inline constexpr std::string_view kFirstPassKey = "first_pass";

// `ambient_brief`: on when absent or exactly "1".
bool brief_enabled(Db& db);

}  // namespace vorn
