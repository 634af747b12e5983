// Team context files: the Markdown files a team shares through a folder its
// cloud drive already syncs. Each member's copy writes its own context file
// (their standing instructions) and reads the others'; the team keeps a
// hand-written house-rules file; shared project memories and handovers live in
// the subfolders "projects" and "handovers" with a front-matter block. This
// module names, writes and reads those files. The format is described in
// doc/team_folder.md.
//
// Everything here treats the folder as shared with other people: values
// written into headings and front matter are kept to one line, files are
// replaced whole, and readers take regular files only, under a size cap.
// Failures never raise: a file that cannot be read is skipped, a folder that
// does not exist gives nothing. Thread-safe (no shared state).
#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

inline constexpr std::string_view kContextFileSuffix = ".vorn-context.md";
inline constexpr std::string_view kProjectFileSuffix = ".vorn-project.md";
inline constexpr std::string_view kHouseRulesFileName = "house-rules.vorn-context.md";
inline constexpr std::string_view kTeamProjectsFolder = "projects";
inline constexpr std::string_view kTeamHandoversFolder = "handovers";

// Context files larger than this are not read.
inline constexpr size_t kTeamContextFileCap = 256 * 1024;
// Project and handover files are listed from their first bytes only; reading
// one whole (a project memory or a handover) stops at the larger cap.
inline constexpr size_t kTeamEntryHeadCap = 64 * 1024;
inline constexpr size_t kTeamSharedFileCap = 16 * 1024 * 1024;

// One member's (or the house rules') instruction.
struct TeamInstruction {
  std::string name;
  std::string instruction;
};

// The parsed form of any team file. Keys are absent when missing or empty, or
// when the value is YAML's null, a list or a mapping; a quoted value is its
// text; direction controls are dropped from every value.
struct FrontMatter {
  std::string body;
  std::optional<std::string> title;
  std::optional<std::string> from;
  std::optional<std::string> project;
};

struct TeamProjectEntry {
  std::string who;  // empty when the file names nobody
  std::string name;
  std::string path;
  int64_t when = 0;  // modification time, Unix ms; 0 when unknown
  bool mine = false;
};

struct TeamHandoverEntry {
  std::string who;
  std::string title;
  std::string path;
  int64_t when = 0;
  bool mine = false;
};

// The slug of a person's or project's name: the name through the outbound
// gate, trimmed, lower-cased, every character but ASCII letters and digits a
// hyphen, hyphen runs joined, cut to 100 bytes. A name that keeps no ASCII
// letter or digit ("日本") gives "me-" and 8 hex digits of the name's digest,
// so two such people never share a file; an empty name gives "me".
std::string team_member_slug(std::string_view name);

// "<slug>.vorn-context.md". A name whose slug is "house-rules" gets
// "house-rules-member.vorn-context.md": the team's own rules file is never a
// member's to replace or delete.
std::string context_file_name(std::string_view name);

// Writes the person's context file (heading, fixed paragraph, the first 6
// instructions) into `folder` and returns its path. An empty list deletes the
// file instead and returns none. Nothing happens, and none comes back, when the
// folder does not exist, the write fails, or the file at that name carries
// another person's heading (two names with one slug): a teammate's file is
// never replaced or deleted. A "me.vorn-context.md" under this person's own
// heading (where names without an ASCII letter or digit all went once) is
// removed.
std::optional<std::string> write_standing_instructions_file(
    const std::string& folder, std::string_view name, const std::vector<std::string>& instructions);

// The instruction lines of a text: trimmed lines starting with "- ", the rest
// trimmed and not empty.
std::vector<std::string> bullet_lines(std::string_view text);

// At most `limit` (name, instruction) pairs of one context file. The name is
// the first "# " line, else the file name of `path` with hyphens read as spaces.
std::vector<TeamInstruction> read_context_file(std::string_view text, std::string_view path,
                                               size_t limit);

// The team's instructions: the house rules (up to 12 lines) first, then the
// first 12 member files in path order (up to 6 lines each), skipping the
// reader's own file.
std::vector<TeamInstruction> team_standing_instructions(const std::string& folder,
                                                        std::string_view own_file_name);

// A walk over a team folder's context files in directory order.
struct TeammateWalk {
  std::string folder;
  std::unique_ptr<DIR, int (*)(DIR*)> dir{nullptr, closedir};
};
TeammateWalk walk_teammates(const std::string& folder);
// The name of the next member (or house rules) whose file holds at least one
// instruction; none when the listing is done.
std::optional<std::string> next_teammate(TeammateWalk& walk);

FrontMatter parse_front_matter(std::string_view text);
std::optional<std::string> front_matter_value(std::string_view block, std::string_view key);

// An entry of the "projects" / "handovers" subfolder; none for entries that
// are not team files of that kind or are not regular files.
std::optional<TeamProjectEntry> read_team_project_entry(const std::string& path,
                                                        std::string_view own_slug);
std::optional<TeamHandoverEntry> read_team_handover_entry(const std::string& path,
                                                          std::string_view own_slug);

// Writing shared files. Every value put into a front-matter block goes
// through front_matter_safe first, and every body through the outbound gate.

// Through the outbound gate, then one line: control characters and line
// breaks become spaces; cut to 300 characters.
std::string front_matter_safe(std::string_view value);

// "<slug of the project name>.vorn-project.md"; the slug as the member's
// (ASCII letters and digits, '-' between runs), "project-<digest>" when the
// name has no ASCII letter or digit ("project" for an empty name).
std::string team_project_file_name(std::string_view project_name);
// "<slug>-<digest of the name>.vorn-project.md": where the project's own name
// is held by another project's file (two names of one slug, "My Shop" and
// "my-shop"), it goes beside that file, never over it.
std::string team_project_file_name_apart(std::string_view project_name);
// "<member slug>--<title slug>--<stamp>.md"; the stamp is 8 hex digits
// derived from the session id. The title goes through the outbound gate first.
std::string team_handover_file_name(std::string_view from, std::string_view title,
                                    std::string_view session_id);
// Letters, digits and spaces kept, everything else a hyphen; trimmed, spaces
// to hyphens, at most 60 bytes; "conversation" when empty.
std::string team_title_slug(std::string_view title);

std::string team_project_file_text(std::string_view project_name, std::string_view from,
                                   int64_t shared_ms, std::string_view memory_markdown);
std::string team_handover_file_text(std::string_view from, std::string_view title,
                                    std::string_view source, std::string_view session_id,
                                    int64_t shared_ms, std::string_view handover);

}  // namespace vorn
