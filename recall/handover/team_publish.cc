/*
 * Publishes one project's memory as a file in the team folder. It reads the team folder and the
 * sender's display name, collects the project's memory, renders it with outbound_project_memory,
 * and writes it under the project's name.
 */
#include "recall/handover/team_publish.h"

#include <optional>

#include "index/team_settings.h"
#include "recall/handover/outbound_memory.h"
#include "recall/memory/project_memory.h"
#include "recall/team/team_shared_files.h"

namespace vorn {

std::expected<PublishedProject, PublishFailure> publish_project_to_team(
    Db& db, std::string_view project_path, int64_t shared_ms) {
  std::optional<std::string> folder = team_folder(db);
  // The folder is checked before the project, so without a team folder kNoTeamFolder is reported
  // even for an unknown path.
  if (!folder) return std::unexpected(PublishFailure::kNoTeamFolder);
  std::string from = display_name(db);
  std::optional<ProjectMemory> memory = collect_project_memory(db, project_path);
  if (!memory) return std::unexpected(PublishFailure::kNoProject);
  std::string markdown = outbound_project_memory(*memory);
  std::optional<std::string> file =
      write_team_project_file(*folder, memory->name, from, shared_ms, markdown);
  if (!file) return std::unexpected(PublishFailure::kCannotWrite);
  return PublishedProject{memory->name, *file};
}

}  // namespace vorn
