// What reads of a file failed, so that a caller that counts or lists what a
// file holds never takes a read that failed for one that found nothing.
//
//  - FailureWatch: the statements of this thread that failed (to prepare or
//    to step) while it lives, whatever their connection, because the file
//    could not be read: damaged, not a database, an I/O error, locked past
//    the wait, no memory or disk for the read. Not SQL's own errors (a
//    function or table a statement probes for, a query's syntax), which some
//    callers meet on purpose. The fixed queries of the index never raise and
//    give an empty result on failure; a command that shows their result
//    watches them and answers an error instead.
//  - damage_seen: the files on which any thread met damage (SQLite said the
//    file is malformed or not a database), for as long as the same file (the
//    same device and inode) is at that path: the reason to tell the person,
//    even after the statement that met it is gone.
//
// FailureWatch belongs to one thread and nests; damage_seen is thread-safe.
#pragma once

#include <optional>
#include <string>

namespace vorn {

class FailureWatch {
 public:
  FailureWatch();
  ~FailureWatch();
  FailureWatch(const FailureWatch&) = delete;
  FailureWatch& operator=(const FailureWatch&) = delete;

  bool failed() const { return first_.has_value(); }
  // SQLite's words for the first failure seen.
  const std::optional<std::string>& first() const { return first_; }

  // Called by the wrapper for each failure (internal).
  static void note(const std::string& reason);

 private:
  std::optional<std::string> first_;
  FailureWatch* outer_;
};

// Called by the wrapper when a statement met damage in the file at `path`.
void note_damage(const std::string& path, const std::string& reason);

// SQLite's words for damage met in the file now at `path`, if any was.
std::optional<std::string> damage_seen(const std::string& path);

}  // namespace vorn
