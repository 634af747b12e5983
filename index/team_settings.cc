/*
 * Reads the team name and shared folder from settings. Each comes in two overloads: one on the
 * caller's connection, and one that opens the index itself for callers without a connection and
 * falls back when that open fails.
 */
#include "index/team_settings.h"

#include <sys/stat.h>

#include "base/text/utf8.h"
#include "index/index_db.h"
#include "index/settings.h"

namespace vorn {

std::optional<std::string> team_name(Db& db) {
  std::optional<std::string> name = settings_get(db, "team.name");
  if (!name) return std::nullopt;
  // A name of only whitespace counts as unset; the stored value keeps its padding, and only the
  // answer is trimmed.
  std::string_view trimmed = trim_unicode(*name);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// "Me" stands in when no team name is set.
std::string display_name(Db& db) { return team_name(db).value_or("Me"); }

std::string display_name() {
  std::optional<Db> db = open_index();
  return db ? display_name(*db) : "Me";
}

std::optional<std::string> team_folder(Db& db) {
  std::optional<std::string> folder = settings_get(db, "team.folder");
  if (!folder || folder->empty()) return std::nullopt;
  struct stat st {};
  // The stored path must be an existing directory at the time of the call; stat follows links, so
  // a link to a directory counts.
  if (stat(folder->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

std::optional<std::string> team_folder() {
  std::optional<Db> db = open_index();
  return db ? team_folder(*db) : std::nullopt;
}

}  // namespace vorn
