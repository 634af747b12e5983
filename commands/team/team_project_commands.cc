// Project memories shared through the team folder: writing one (the same
// file vorn-mcp's publishing tool writes), listing the team's, reading one.
#include "commands/team/current_team.h"
#include "commands/team/team_commands.h"
#include "recall/handover/team_publish.h"
#include "recall/team/team_shared_files.h"

namespace vorn::commands {

namespace {

// Answers false when the index cannot be opened; otherwise true exactly when
// publish_project_to_team returns a value for the given path at the clock's current time in
// milliseconds.
BodyResult share_project(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return false;
  return publish_project_to_team(*db, args.string("path"), ctx.clock->now_ms()).has_value();
}

// Each entry becomes an object with keys in a fixed order; without a team folder the answer is an
// empty array, not null.
BodyResult team_projects(const CommandArgs&, const CommandContext& ctx) {
  ordered_json out = ordered_json::array();
  std::optional<std::string> folder = current_team_folder(ctx);
  if (!folder) return out;
  // The slug of the current display name is passed in so entries can be marked as mine.
  for (const TeamProjectEntry& e :
       list_team_projects(*folder, team_member_slug(current_display_name(ctx))))
    out.push_back(ordered_json{
        {"who", e.who}, {"name", e.name}, {"when", e.when}, {"path", e.path}, {"mine", e.mine}});
  return out;
}

BodyResult read_team_project(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<std::string> folder = current_team_folder(ctx);
  // Null when no team folder is set or when read_team_shared_body gives nothing for the path;
  // otherwise the body as a JSON string.
  if (!folder) return nullptr;
  std::optional<std::string> body =
      read_team_shared_body(*folder, kTeamProjectsFolder, args.string("path"));
  if (!body) return nullptr;
  return ordered_json(*body);
}

}  // namespace

// Binds each command name to its handler in the given table.
void register_team_project_commands(CommandTable& table) {
  table.add("share_project", share_project);
  table.add("team_projects", team_projects);
  table.add("read_team_project", read_team_project);
}

}  // namespace vorn::commands
