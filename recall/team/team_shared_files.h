// Shared project and handover files in the team folder's "projects" and
// "handovers" subfolders: writing one, listing them for the person, and
// reading one back by a path the front end hands in. Every program that
// shares into the team folder (the application's commands, vorn-mcp) writes
// through these, so the files are named and laid out alike.
//
// The subfolders are used only when they are folders of their own: a link in
// their place (which a teammate's copy could have synced in) counts as absent,
// so nothing outside the team folder is listed, read or written through it.
// The team folder itself is never created here. Failures never raise.
// Thread-safe (no shared state; concurrent writers of one file: last wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recall/team/team_context.h"

namespace vorn {

// How many entries a listing gives at most (the newest).
inline constexpr size_t kTeamListLimit = 60;

// team_folder/name when it is a folder (not a link). With `create`, a missing
// one is made (one level: only when the team folder exists).
std::optional<std::string> team_subfolder(const std::string& team_folder, std::string_view name,
                                          bool create);

// Writes "projects/<slug>.vorn-project.md" whole (replacing the project's
// earlier file) and returns its file name; none when the subfolder cannot be
// made or the write fails. When the file at that name holds another project
// (its front matter names another), the project goes to
// team_project_file_name_apart instead. A "project.vorn-project.md" naming this
// project (where names without an ASCII letter or digit all went once) is
// removed.
std::optional<std::string> write_team_project_file(const std::string& team_folder,
                                                   std::string_view project_name,
                                                   std::string_view from, int64_t shared_ms,
                                                   std::string_view memory_markdown);

// Writes "handovers/<member>--<title>--<stamp>.md" whole and returns its path.
std::optional<std::string> write_team_handover_file(const std::string& team_folder,
                                                    std::string_view from, std::string_view title,
                                                    std::string_view source,
                                                    std::string_view session_id, int64_t shared_ms,
                                                    std::string_view handover);

// The shared files of each kind, newest first (equal times keep the listing's
// order), at most kTeamListLimit; empty when the subfolder cannot be listed.
std::vector<TeamProjectEntry> list_team_projects(const std::string& team_folder,
                                                 std::string_view own_slug);
std::vector<TeamHandoverEntry> list_team_handovers(const std::string& team_folder,
                                                   std::string_view own_slug);

// The text after the front matter of the file at `path`, when `path` is
// absolute and lies inside the subfolder `subfolder` of the team folder and
// names a regular UTF-8 file of at most kTeamSharedFileCap bytes (not a link:
// see read_team_file_within); none otherwise. Any file name is accepted.
std::optional<std::string> read_team_shared_body(const std::string& team_folder,
                                                 std::string_view subfolder,
                                                 const std::string& path);

}  // namespace vorn
