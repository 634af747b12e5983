#include "recall/team/team_shared_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/files/folders.h"
#include "base/text/utf8.h"
#include "recall/team/team_io.h"

namespace vorn {

namespace {

// Every entry of the subfolder `name` that `read_entry` takes, newest first.
template <typename Entry, typename ReadEntry>
std::vector<Entry> list_shared(const std::string& team_folder, std::string_view name,
                               std::string_view own_slug, ReadEntry read_entry) {
  std::vector<Entry> out;
  std::optional<std::string> folder = team_subfolder(team_folder, name, false);
  if (!folder) return out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder->c_str()), closedir);
  if (!dir) return out;
  while (dirent* e = readdir(dir.get())) {
    std::string_view file = e->d_name;
    if (file == "." || file == "..") continue;
    if (std::optional<Entry> entry = read_entry(join_path(*folder, std::string(file)), own_slug))
      out.push_back(std::move(*entry));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Entry& a, const Entry& b) { return a.when > b.when; });
  if (out.size() > kTeamListLimit) out.resize(kTeamListLimit);
  return out;
}

// Whether the project file at `path` names another project in its front
// matter: it is that project's (a teammate's or this person's), and sharing
// this one must not replace it. A file without a project key is not judged.
bool held_by_another_project(const std::string& path, std::string_view project_name) {
  std::optional<std::string> text = read_team_file_head(path, kTeamEntryHeadCap);
  if (!text) return false;
  std::optional<std::string> held = parse_front_matter(*text).project;
  return held && *held != trim_unicode(front_matter_safe(project_name));
}

}  // namespace

std::optional<std::string> team_subfolder(const std::string& team_folder, std::string_view name,
                                          bool create) {
  std::string path = join_path(team_folder, std::string(name));
  std::optional<struct stat> st = team_entry_stat(path);
  if (st) {
    if (!S_ISDIR(st->st_mode)) return std::nullopt;
    return path;
  }
  // Only the subfolder is made: a team folder that has gone (an unplugged
  // drive) is never made again on the local disk.
  if (!create) return std::nullopt;
  if (mkdir(path.c_str(), 0777) == 0) return path;
  if (errno != EEXIST) return std::nullopt;
  // Made by someone else in the meantime; it must still be a folder.
  st = team_entry_stat(path);
  if (!st || !S_ISDIR(st->st_mode)) return std::nullopt;
  return path;
}

std::optional<std::string> write_team_project_file(const std::string& team_folder,
                                                   std::string_view project_name,
                                                   std::string_view from, int64_t shared_ms,
                                                   std::string_view memory_markdown) {
  std::optional<std::string> folder = team_subfolder(team_folder, kTeamProjectsFolder, true);
  if (!folder) return std::nullopt;
  std::string name = team_project_file_name(project_name);
  if (held_by_another_project(join_path(*folder, name), project_name))
    name = team_project_file_name_apart(project_name);
  if (!replace_team_file(*folder, name,
                         team_project_file_text(project_name, from, shared_ms, memory_markdown)))
    return std::nullopt;
  // Every name without an ASCII letter or digit was once written to
  // "project.vorn-project.md": when that file holds this project, it is this
  // project's earlier copy, now beside the new one, and goes.
  std::string legacy = "project" + std::string(kProjectFileSuffix);
  if (name != legacy) {
    std::string path = join_path(*folder, legacy);
    std::optional<std::string> text = read_team_file_head(path, kTeamEntryHeadCap);
    std::optional<struct stat> st = team_entry_stat(path);
    if (text && st && S_ISREG(st->st_mode) &&
        parse_front_matter(*text).project == trim_unicode(front_matter_safe(project_name)))
      unlink(path.c_str());
  }
  return name;
}

std::optional<std::string> write_team_handover_file(const std::string& team_folder,
                                                    std::string_view from, std::string_view title,
                                                    std::string_view source,
                                                    std::string_view session_id, int64_t shared_ms,
                                                    std::string_view handover) {
  std::optional<std::string> folder = team_subfolder(team_folder, kTeamHandoversFolder, true);
  if (!folder) return std::nullopt;
  std::string name = team_handover_file_name(from, title, session_id);
  if (!replace_team_file(
          *folder, name,
          team_handover_file_text(from, title, source, session_id, shared_ms, handover)))
    return std::nullopt;
  return join_path(*folder, name);
}

std::vector<TeamProjectEntry> list_team_projects(const std::string& team_folder,
                                                 std::string_view own_slug) {
  return list_shared<TeamProjectEntry>(team_folder, kTeamProjectsFolder, own_slug,
                                       read_team_project_entry);
}

std::vector<TeamHandoverEntry> list_team_handovers(const std::string& team_folder,
                                                   std::string_view own_slug) {
  return list_shared<TeamHandoverEntry>(team_folder, kTeamHandoversFolder, own_slug,
                                        read_team_handover_entry);
}

std::optional<std::string> read_team_shared_body(const std::string& team_folder,
                                                 std::string_view subfolder,
                                                 const std::string& path) {
  std::optional<std::string> folder = team_subfolder(team_folder, subfolder, false);
  if (!folder) return std::nullopt;
  std::optional<std::string> text = read_team_file_within(*folder, path, kTeamSharedFileCap);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return parse_front_matter(*text).body;
}

}  // namespace vorn
