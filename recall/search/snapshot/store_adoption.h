// Which shared stores a snapshot stands on: the vector store when it fits the
// index closely enough (else the table, read once), the row store when it
// is of this index and not ahead of it, and a newer vector store another
// process wrote in place of writing one again.
//
// Not thread-safe: the caller holds the file's lock, inside the snapshot
// connection's read transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/snapshot/snapshot_parts.h"
#include "recall/search/snapshot/snapshot_vectors.h"
#include "recall/search/stores/snapshot_sessions.h"

namespace vorn {

// The snapshot's vectors: the shared store's when it fits the index closely
// enough, else every vector read from the table; with what was added or read
// again since on top. Null when they cannot be read.
// The store's pieces are checked as searches read them, not here: a process
// that searches one project reads little of it. The file found damaged is
// passed over; the path may hold a new one since (made by another process).
// `store_stale`: the vectors were read from the table, and the store is to
// be written. `beside`, when they are read from the table, is done on the
// caller's thread and `db` while helper threads begin reading them (see
// VectorReadHelpers); not done otherwise.
std::shared_ptr<SnapshotVectors> build_vectors(FileCache& c, Db& db, SnapshotSessions& sessions,
                                               bool& store_stale,
                                               std::function<void()> beside = {});

// The conversations and rows from the shared row store, brought up to date
// with what was added since it was made; false (nothing kept) when there is
// no usable store or it cannot be brought up to date. `behind` says how many
// turns it lacked.
bool load_row_store(FileCache& c, Db& db, int64_t& behind);

// When the shared store on disk is newer than the one the snapshot's vectors
// stand on (written by another process, or by this one while its snapshot
// moved on), the vectors are taken from it instead of writing it again.
void adopt_newer_store(FileCache& c, Db& db);

// Whether the shared vector store fits the index closely enough to be used
// without a snapshot (as build_vectors would use it).
bool store_usable(FileCache& c, Db& db);

}  // namespace vorn
