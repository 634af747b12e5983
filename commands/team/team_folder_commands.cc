// Where the team folder is: starting a team in the first cloud folder,
// joining one by its code, finding teams already on this computer, proposing
// places, choosing or leaving a folder, the name the team sees, what the
// current team holds, and showing the folder in the file manager.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "base/files/folders.h"
#include "base/text/ids.h"
#include "base/text/utf8.h"
#include "commands/team/cloud_folders.h"
#include "commands/team/current_team.h"
#include "commands/team/team_commands.h"
#include "index/settings.h"
#include "index/team_settings.h"
#include "recall/team/team_context.h"
#include "recall/team/team_io.h"

namespace vorn::commands {

namespace {

constexpr std::string_view kCodeAlphabet = "bcdfghjkmnpqrstvwxyz23456789";
constexpr size_t kCodeLength = 6;
constexpr std::string_view kTeamFolderPrefix = "vorn-team-";
constexpr std::string_view kProposedFolderName = "Vorn Team";
// Entries of a cloud folder looked into by join_team, and subfolders by team_nearby.
// The name the team sees is a first name or two, written into the headings
// and front matter of files every member's Vorn reads: a hundred characters
// is room to spare. A longer one (8 MiB were taken) is refused.
constexpr size_t kMaxTeamNameChars = 100;

constexpr size_t kJoinEntries = 40;
constexpr size_t kNearbySubfolders = 40;
constexpr size_t kNearbyTeams = 4;

// Entry names of a folder in listing order, without "." and "..", at most
// `limit` of those `keep` accepts; none when it cannot be listed.
template <typename Keep>
std::optional<std::vector<std::string>> list_entries(const std::string& folder, size_t limit,
                                                     Keep keep) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return std::nullopt;
  std::vector<std::string> out;
  while (out.size() < limit) {
    dirent* e = readdir(dir.get());
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (keep(join_path(folder, std::string(name)))) out.emplace_back(name);
  }
  return out;
}

// The person's own context file leaves the folder: it is written again, with
// their instructions, the next time a handover is composed there.
void remove_own_context_file(const std::string& folder, const std::string& name) {
  write_standing_instructions_file(folder, name, {});
}

// The components of a path, so that "/a/b/" and "/a//b" are the same folder.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.push_back("/");
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    std::string_view part =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    at = slash + 1;
  }
  return out;
}

bool same_folder(std::string_view a, std::string_view b) {
  return a == b || components(a) == components(b);
}

// The folder's last component, for reading a code out of "vorn-team-<code>".
std::string_view last_component(std::string_view path) {
  std::vector<std::string_view> parts = components(path);
  return parts.empty() ? std::string_view() : parts.back();
}

BodyResult team_folder_options(const CommandArgs&, const CommandContext& ctx) {
  ordered_json out = ordered_json::array();
  for (const CloudFolder& c : cloud_folder_candidates(ctx.paths.home))
    out.push_back(
        ordered_json::array({c.label, join_path(c.path, std::string(kProposedFolderName))}));
  return out;
}

BodyResult start_team(const CommandArgs&, const CommandContext& ctx) {
  std::vector<CloudFolder> candidates = cloud_folder_candidates(ctx.paths.home);
  if (candidates.empty()) return nullptr;
  std::optional<std::array<uint8_t, 16>> bytes = ctx.random->random_bytes();
  if (!bytes) return nullptr;
  std::string code;
  for (size_t i = 0; i < kCodeLength; i++)
    code.push_back(kCodeAlphabet[(*bytes)[i] % kCodeAlphabet.size()]);
  std::string folder = join_path(candidates.front().path, std::string(kTeamFolderPrefix) + code);
  if (!make_dirs(folder, 0777)) return nullptr;
  std::optional<Db> db = ctx.index->open();
  if (!db || !settings_set(*db, "team.folder", folder)) return nullptr;
  remove_own_context_file(folder, display_name(*db));
  return ordered_json(code);
}

BodyResult join_team(const CommandArgs& args, const CommandContext& ctx) {
  const std::string& code = args.string("code");
  if (!is_team_code(code)) return ordered_json{{"joined", false}, {"understood", false}};
  ordered_json not_found = {{"joined", false}, {"understood", true}};
  std::string name = std::string(kTeamFolderPrefix) + ascii_lower(trim_unicode(code));

  std::optional<std::string> found;
  for (const CloudFolder& c : cloud_folder_candidates(ctx.paths.home)) {
    std::string direct = join_path(c.path, name);
    if (is_folder(direct)) {
      found = direct;
      break;
    }
    // Files count among the entries looked at, as folders do.
    std::optional<std::vector<std::string>> entries =
        list_entries(c.path, kJoinEntries, [](const std::string&) { return true; });
    if (!entries) continue;
    for (const std::string& entry : *entries) {
      std::string inside = join_path(join_path(c.path, entry), name);
      if (is_folder(inside)) {
        found = inside;
        break;
      }
    }
    if (found) break;
  }
  if (!found) return not_found;

  std::optional<Db> db = ctx.index->open();
  if (!db || !settings_set(*db, "team.folder", *found)) return not_found;
  remove_own_context_file(*found, display_name(*db));
  return ordered_json{{"joined", true}, {"understood", true}};
}

BodyResult team_code(const CommandArgs&, const CommandContext& ctx) {
  std::optional<std::string> folder = current_team_folder(ctx);
  if (!folder) return nullptr;
  std::string_view last = last_component(*folder);
  if (!is_valid_utf8(last) || !last.starts_with(kTeamFolderPrefix)) return nullptr;
  std::string_view code = last.substr(kTeamFolderPrefix.size());
  if (!is_team_code(code)) return nullptr;
  return ordered_json(std::string(code));
}

BodyResult team_nearby(const CommandArgs&, const CommandContext& ctx) {
  struct Nearby {
    std::string folder;
    std::string inside;
    std::vector<std::string> members;
  };
  std::vector<Nearby> found;
  for (const CloudFolder& c : cloud_folder_candidates(ctx.paths.home)) {
    std::vector<std::string> folders = {c.path};
    // Only folders count towards the subfolders looked into.
    if (std::optional<std::vector<std::string>> subs =
            list_entries(c.path, kNearbySubfolders, is_folder))
      for (const std::string& sub : *subs) folders.push_back(join_path(c.path, sub));
    for (const std::string& folder : folders) {
      std::vector<std::string> members;
      TeammateWalk walk = walk_teammates(folder);
      while (std::optional<std::string> member = next_teammate(walk))
        members.push_back(std::move(*member));
      if (members.empty()) continue;
      std::sort(members.begin(), members.end());
      members.erase(std::unique(members.begin(), members.end()), members.end());
      found.push_back(Nearby{folder, c.label, std::move(members)});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Nearby& a, const Nearby& b) {
    return a.members.size() > b.members.size();
  });
  if (found.size() > kNearbyTeams) found.resize(kNearbyTeams);
  ordered_json out = ordered_json::array();
  for (const Nearby& n : found)
    out.push_back(ordered_json{{"folder", n.folder}, {"inside", n.inside}, {"members", n.members}});
  return out;
}

BodyResult set_team_folder(const CommandArgs& args, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  if (!db) return false;
  std::optional<std::string_view> given = args.optional_string("path");
  std::string_view path = given ? trim_unicode(*given) : std::string_view();
  std::optional<std::string> current = team_folder(*db);

  if (path.empty()) {
    if (current) remove_own_context_file(*current, display_name(*db));
    settings_set(*db, "team.folder", "");
    return true;
  }
  // vorn-mcp runs in whatever folder its client started it in: a relative
  // path would name another folder there, and the two would share apart.
  if (!path.starts_with('/')) return false;
  std::string folder(path);
  if (!make_dirs(folder, 0777)) return false;
  if (current && !same_folder(*current, folder))
    remove_own_context_file(*current, display_name(*db));
  settings_set(*db, "team.folder", folder);
  return true;
}

BodyResult set_team_name(const CommandArgs& args, const CommandContext& ctx) {
  std::string_view name = trim_unicode(args.string("name"));
  // Refused before anything changes: the context file under the old name stays.
  if (char_count(name) > kMaxTeamNameChars) return false;
  std::optional<Db> db = ctx.index->open();
  if (!db) return false;
  // The context file under the old name goes; the next handover writes it
  // under the new one.
  if (std::optional<std::string> folder = team_folder(*db))
    remove_own_context_file(*folder, display_name(*db));
  return settings_set(*db, "team.name", std::string(name));
}

// Lines of the person's own context file that begin with "- ".
int64_t shared_lines(const std::string& folder, const std::string& file) {
  std::optional<std::string> text = read_team_file(join_path(folder, file), kTeamContextFileCap);
  if (!text || !is_valid_utf8(*text)) return 0;
  int64_t n = 0;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    if (std::string_view(*text).substr(at, end - at).starts_with("- ")) n++;
    at = end + 1;
  }
  return n;
}

BodyResult team_settings(const CommandArgs&, const CommandContext& ctx) {
  std::optional<Db> db = ctx.index->open();
  std::optional<std::string> name = db ? team_name(*db) : std::nullopt;
  std::string file = context_file_name(name.value_or("Me"));
  std::optional<std::string> folder = db ? team_folder(*db) : std::nullopt;
  ordered_json out = {{"folder", nullptr},
                      {"name", name.value_or("")},
                      {"members", ordered_json::array()},
                      {"sharing", 0},
                      {"file", file}};
  if (!folder) return out;

  std::vector<std::pair<std::string, int64_t>> members;
  for (const TeamInstruction& t : team_standing_instructions(*folder, file)) {
    auto seen = std::find_if(members.begin(), members.end(),
                             [&](const auto& m) { return m.first == t.name; });
    if (seen == members.end())
      members.emplace_back(t.name, 1);
    else
      seen->second++;
  }
  out["folder"] = *folder;
  for (const auto& [member, count] : members)
    out["members"].push_back(ordered_json::array({member, count}));
  out["sharing"] = shared_lines(*folder, file);
  return out;
}

BodyResult reveal_team_folder(const CommandArgs&, const CommandContext& ctx) {
  std::optional<std::string> folder = current_team_folder(ctx);
  return folder && ctx.revealer->reveal(*folder);
}

}  // namespace

void register_team_folder_commands(CommandTable& table) {
  table.add("team_folder_options", team_folder_options);
  table.add("start_team", start_team);
  table.add("join_team", join_team);
  table.add("team_code", team_code);
  table.add("team_nearby", team_nearby);
  table.add("set_team_folder", set_team_folder);
  table.add("set_team_name", set_team_name);
  table.add("team_settings", team_settings);
  table.add("reveal_team_folder", reveal_team_folder);
}

}  // namespace vorn::commands
