/*
 * Implements the team folder's file access. The two plain readers wrap the whole-file helpers and
 * turn any read problem into none. read_team_file_within first resolves `folder` and the path's
 * directory with realpath to check that one lies inside the other, then opens its way down from
 * the resolved folder one component at a time before reading. replace_team_file checks the name
 * and hands the write to replace_file. No state is shared between calls.
 */
#include "recall/team/team_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/files/folders.h"
#include "base/files/whole_file.h"

namespace vorn {

namespace {

// A null buffer makes realpath allocate the result, so it is copied and freed; any missing or
// unresolvable component gives none.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string out(resolved);
  free(resolved);
  return out;
}

}  // namespace

std::optional<std::string> read_team_file(const std::string& path, size_t cap) {
  std::expected<std::string, ReadProblem> text = read_regular_file(path, cap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> read_team_file_head(const std::string& path, size_t cap) {
  std::expected<std::string, ReadProblem> text = read_regular_file_head(path, cap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> read_team_file_within(const std::string& folder, const std::string& path,
                                                 size_t cap) {
  // A relative path would be read against whatever folder the program runs in.
  if (path.empty() || path.front() != '/') return std::nullopt;
  // The path starts with '/', so rfind finds at least index 0.
  size_t slash = path.rfind('/');
  std::string base = path.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::optional<std::string> root = real_path(folder);
  // For "/x" the slash is at 0, so the directory is "/", not "".
  std::optional<std::string> dir = real_path(slash == 0 ? "/" : path.substr(0, slash));
  if (!root || !dir) return std::nullopt;
  // The trailing slash stops "/a/team-old" passing as inside "/a/team"; a root of "/" keeps a
  // single slash.
  std::string prefix = *root == "/" ? "/" : *root + "/";
  if (*dir != *root && !dir->starts_with(prefix)) return std::nullopt;

  // Walk down from the folder without following links, so a folder swapped
  // for a link after the check above still cannot lead outside.
  int fd = open(root->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Root "/a/t" and dir "/a/t/p/q" give "p/q", opened as "p" then "q".
  std::string_view below =
      *dir == *root ? std::string_view() : std::string_view(*dir).substr(prefix.size());
  while (!below.empty()) {
    size_t cut = below.find('/');
    std::string part(below.substr(0, cut));
    below = cut == std::string_view::npos ? std::string_view() : below.substr(cut + 1);
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The parent is closed before the child is checked, so no descriptor is left open when a step
    // fails.
    close(fd);
    if (next < 0) return std::nullopt;
    fd = next;
  }
  std::expected<std::string, ReadProblem> text = read_regular_file_at(fd, base, cap);
  close(fd);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<struct stat> team_entry_stat(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

bool replace_team_file(const std::string& folder, std::string_view name, std::string_view text) {
  // Rejecting slashes, NUL and dot names keeps the write to one entry directly inside `folder`.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  // A sync client may have put a link at the name: it is replaced, not followed.
  ReplaceOptions options;
  options.new_file_mode = 0644;
  return replace_file(join_path(folder, std::string(name)), text, options) ==
         ReplaceOutcome::kReplaced;
}

}  // namespace vorn
