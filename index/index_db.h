// The conversation index: one SQLite file, index.sqlite, in Vorn's data
// folder, shared by the application and vorn-mcp. open_index creates or
// migrates it to schema version 8. A connection belongs to one unit of work and
// is used on one thread at a time; many connections (in both programs) share
// the file through WAL mode and a 5 s busy timeout.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

inline constexpr int kIndexSchemaVersion = 8;
inline constexpr int kIndexBusyTimeoutMs = 5000;

// Opens (creating or migrating) the index under the current HOME. None on any
// failure: no home folder, a data folder that cannot be made, a file that is
// not a database, a schema batch that fails. Nothing is logged.
std::optional<Db> open_index();

// The same routine on an explicit file, for tests and tools.
std::optional<Db> open_index_at(const std::string& path);

// open_index and open_index_at with the reason of a failure, in words for the
// person: the system's or SQLite's own ("Permission denied", "file is not a
// database", "database or disk is full", "attempt to write a readonly
// database"), or "no home folder", or "cannot create <folder>: <why>".
std::expected<Db, std::string> open_index_with_reason();
std::expected<Db, std::string> open_index_at_with_reason(const std::string& path);

// Path of index.sqlite under the current HOME (not created).
std::optional<std::string> index_path();

// After a pass that stored whole the conversations earlier builds kept cut
// (see whole_claude_texts in index_db.cc): their old postings, the marks that
// delete them and a segment per conversation stay in the full-text index
// until merged, and a word found in most turns costs about three times as
// much to look up (1M turns, 500 conversations stored anew). Merges the
// full-text index once, in steps of their own transactions so that other
// writers wait for one step at most, then notes it done. Nothing when nothing
// is due or the file has no such note. Every pass calls it, whatever it
// stored: a pass stopped between storing and merging leaves the merge due.
void tidy_full_text_once_due(Db& db);
// Its steps (see base/work_steps.h): a merge step has run, not yet committed;
// a merge step is committed (the merge is noted done after the last).
inline constexpr std::string_view kStepMergeWritten = "merge written";
inline constexpr std::string_view kStepMergeCommitted = "merge committed";

// The schema batch (every statement CREATE ... IF NOT EXISTS).
const char* index_schema_sql();

}  // namespace vorn
