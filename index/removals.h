// What the index records of the changes that take something away (see
// index_generation, rewritten_sessions, revectored_sessions, removed_sessions
// and vector_tops in index_db.cc): the file's identity and removal count, the
// conversations whose turns or vectors a removal touched since a given count,
// and where vectors added since then may have been numbered from. A reader
// that keeps a copy of the index (search's snapshot, the shared stores beside
// it) uses them to bring its copy up to date: take out what it has of those
// conversations' turns or vectors, read that again, and read what was added.
//
// Each call reads with the caller's connection, inside the caller's read
// transaction when it wants one state of the file for several calls. Only
// for files that carry the record (Db::has_extension); none otherwise and on
// any failed read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"

namespace vorn {

struct IndexGeneration {
  int64_t file_id = 0;
  int64_t removals = 0;
};

std::optional<IndexGeneration> index_generation(Db& db);

// The conversations whose turns or row (its folder, its id) a removal
// touched after the count stood at `removals`, and the conversations whose
// vectors one touched. A conversation may be listed twice; in no particular
// order.
std::optional<std::vector<std::string>> sessions_rewritten_since(Db& db, int64_t removals);
std::optional<std::vector<std::string>> sessions_revectored_since(Db& db, int64_t removals);

// The lowest that the largest rowid of `vectors` fell to, by deletions made
// after the count stood at `removals`: a vector added since may have any
// rowid above it. The outer none is a failed read; the inner none says that
// no deletion since then took away the vector with the largest rowid (every
// vector added since has a rowid above the largest there was then).
std::optional<std::optional<int64_t>> vector_top_since(Db& db, int64_t removals);

// The largest rowid of `vectors` (0 when it is empty); none on failure.
std::optional<int64_t> largest_vector_rowid(Db& db);

}  // namespace vorn
