// Reading and replacing whole files that someone else also writes: another
// program's configuration in the home folder, a team folder a sync client
// fills. Readers take regular files only (never opening a FIFO, device or
// folder, so they never block) up to a size cap. Writers never leave a half
// written file: the new text goes to a temporary file in the same folder, is
// flushed to disk, gets the old file's owner, group and permission bits and
// is renamed over the old entry, so a reader sees the old file or the new
// one, nothing else.
// Thread-safe (no shared state; concurrent writers of one file: last wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorn {

enum class ReadProblem {
  kMissing,     // nothing at the path (or a folder on the way is missing)
  kNotRegular,  // a link, FIFO, device, socket or folder
  kTooLarge,    // more than the cap
  kUnreadable,  // permission or I/O error
};

// What tells one state of a file from another without reading it: a file
// replaced by rename has another inode, one written in place another size or
// change time (for writes closer together than the clock's tick, compare the
// contents too).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the entry at `path` itself (a link is not followed); none
// when nothing is there or it cannot be looked at.
std::optional<FileIdentity> file_identity(const std::string& path);

// The whole file at `path` when its last component is a regular file (a link
// there is not followed) of at most `cap` bytes. `identity`, when given, gets
// the identity of the file that was read.
std::expected<std::string, ReadProblem> read_regular_file(const std::string& path, size_t cap,
                                                          FileIdentity* identity = nullptr);

// read_regular_file of the entry `name` in the open folder `dir`.
std::expected<std::string, ReadProblem> read_regular_file_at(int dir, const std::string& name,
                                                             size_t cap);

// Like read_regular_file, but a larger file gives its first `cap` bytes.
std::expected<std::string, ReadProblem> read_regular_file_head(const std::string& path,
                                                               size_t cap);

// Where a write to `path` should go so that a link there stays a link (a
// dotfile kept in a dotfiles repository, say): the link's final target with
// every link resolved; `path` itself when it is not a link or nothing is
// there. None for a link that leads nowhere, loops or cannot be read.
std::optional<std::string> resolve_file_link(const std::string& path);

struct ReplaceOptions {
  // Permission bits of a file that did not exist (less the process's umask).
  unsigned new_file_mode = 0600;
  // Asked after the new text is safely on disk, immediately before the
  // rename: false abandons the write (the caller re-reads and tries again).
  // Keeps the window in which another writer's change could be lost short.
  std::function<bool()> still_current;
};

enum class ReplaceOutcome {
  kReplaced,
  kAbandoned,
  kFailed,
  // The file has more than one name (a hard link, as a dotfiles folder may
  // keep): a new file renamed over this name would leave the others holding
  // the old text, the copies drifting apart without anyone told; written in
  // place instead, a reader could meet it half-written. Left as it is.
  kHardLinked,
};

// Replaces the entry at `path` (a link there is replaced, never written
// through: callers that want to keep it resolve it first) with `text`. The
// old file's owner, group and permission bits are kept: a superuser's write
// leaves the person's file theirs (a write that cannot keep its owner fails).
// An ordinary user cannot give a file away; their writes keep what the
// system lets them. On any outcome but kReplaced the old file is untouched
// and no temporary file is left.
ReplaceOutcome replace_file(const std::string& path, std::string_view text,
                            const ReplaceOptions& options = {});

}  // namespace vorn
