// What keeps Vorn from using its index, told to the person rather than shown
// as an empty memory: the file cannot be opened (damaged, or its folder
// cannot be written), or it opens but cannot be written (new conversations
// would not be kept). Nothing here changes the file. Thread-safe.
#pragma once

#include <optional>
#include <string>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct IndexProblem {
  // The file opened for reading: what it holds can be shown, nothing new
  // can be stored.
  bool readable = false;
  // Why, as the system or SQLite says it ("file is not a database",
  // "Permission denied", "the folder it is in cannot be written (Read-only
  // file system)").
  std::string reason;
  // Where the file is; empty when that is not known (no home folder).
  std::string path;
  bool operator==(const IndexProblem&) const = default;
};

// The problem of the index under the current HOME, opening it as open_index
// does (a missing file is made, as at a first start); none when it opens and
// can be written.
std::optional<IndexProblem> index_problem();
// The same for an explicit file.
std::optional<IndexProblem> index_problem_at(const std::string& path);

// The problem of a connection open_index gave: none when it can write.
std::optional<IndexProblem> write_problem(Db& db, const std::string& path);

// One sentence for the person, saying that the index cannot be opened (or
// written), why, and where it is: "Vorn cannot open its index at PATH:
// REASON." or "Vorn cannot write to its index at PATH: REASON."
std::string index_problem_sentence(const IndexProblem& problem);

}  // namespace vorn
