// What keeps Vorn from using its index, told to the person rather than shown
// as an empty memory: the file cannot be opened (damaged, or its folder
// cannot be written), part of it cannot be read (a table or index damaged:
// found by reading the start of every one, or met by any read since), or it
// opens but cannot be written (new conversations would not be kept).
// Nothing here changes the file. Thread-safe.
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
  // It opened, but a part of it cannot be read: what it holds is not known.
  bool damaged = false;
  bool operator==(const IndexProblem&) const = default;
};

// The problem of the index under the current HOME, opening it as open_index
// does (a missing file is made, as at a first start); none when it opens and
// can be written.
std::optional<IndexProblem> index_problem();
// The same for an explicit file.
std::optional<IndexProblem> index_problem_at(const std::string& path);

// The problem of a connection open_index gave: none when every table and
// index can be read at its start, no read of the file met damage before, and
// it can write.
std::optional<IndexProblem> opened_problem(Db& db, const std::string& path);

// The problem of a connection open_index gave: none when it can write.
std::optional<IndexProblem> write_problem(Db& db, const std::string& path);

// The first table or index of the file whose start cannot be read (its root
// page and the pages down to its first entry), as a reason for the person:
// "the table sessions cannot be read (database disk image is malformed)".
// A few pages per table: cheap enough to ask at every question.
std::optional<std::string> unreadable_part(Db& db);

// One sentence for the person, saying that the index cannot be opened (or
// read, or written), why, and where it is: "Vorn cannot open its index at
// PATH: REASON.", "Vorn cannot read all of its index at PATH: REASON." or
// "Vorn cannot write to its index at PATH: REASON."
std::string index_problem_sentence(const IndexProblem& problem);

}  // namespace vorn
