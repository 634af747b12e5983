// Publishing a project's memory into the team folder: the one way both the
// application's share command and vorn-mcp's publishing tool write a project
// file, so a teammate gets the same file whichever of them the person used.
// The memory leaves the machine through the team's cloud drive, so it passes
// through secret redaction first, as handovers do. Runs on the caller's
// connection; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

enum class PublishFailure {
  kNoTeamFolder,  // `team.folder` is not set or is not an existing folder
  kNoProject,     // the index knows no project at that path
  kCannotWrite,   // "projects" could not be made or the file not written
};

struct PublishedProject {
  std::string project_name;
  std::string file_name;  // in the team folder's "projects" subfolder
};

// Writes the project's memory, from the person's team name ("Me" without
// one), stamped `shared_ms`.
std::expected<PublishedProject, PublishFailure> publish_project_to_team(
    Db& db, std::string_view project_path, int64_t shared_ms);

}  // namespace vorn
