// Reading and writing files in a team folder. The folder is synced between
// several people's machines, so anything in it may have been put there by
// someone else: readers open regular files only, never follow a link out of
// the folder and stop at a size cap; writers replace a file whole, so a
// teammate's sync client never picks up half a file.
// Thread-safe (no shared state; concurrent writers of one file: last wins).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

// Reads the file at `path` when its last component is a regular file (not a
// link, FIFO, device or folder) of at most `cap` bytes. None otherwise, or on
// any read error. Never blocks on a FIFO.
std::optional<std::string> read_team_file(const std::string& path, size_t cap);

// Like read_team_file, but a larger file gives its first `cap` bytes (enough
// to read a front-matter block without loading a huge body).
std::optional<std::string> read_team_file_head(const std::string& path, size_t cap);

// Reads `path` only when it is absolute and names a file inside `folder`
// (after resolving any links in its folders; the way down from `folder` to
// the file is then opened without following any, and the file itself must
// not be a link): for paths that come back from a front end or a peer. Same
// rules as read_team_file. `folder` itself is trusted.
std::optional<std::string> read_team_file_within(const std::string& folder, const std::string& path,
                                                 size_t cap);

// The entry's own metadata (a link is not followed); none when it cannot be read.
std::optional<struct stat> team_entry_stat(const std::string& path);

// Replaces folder/name with `text`: written to a temporary file in the same
// folder, flushed to disk, given the old file's permission bits (0644 less the
// umask for a new file) and renamed over the old entry. A link at that name is
// replaced, never written through. `name` must be a plain file name. False on
// any failure; the old file is then untouched and no temporary file is left.
bool replace_team_file(const std::string& folder, std::string_view name, std::string_view text);

}  // namespace vorn
