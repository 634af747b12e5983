// The conversations and turn lengths of an index as search keeps them
// (SnapshotSessions, SnapshotRows), kept in a file beside the index
// ("<index file>.rows", owner-only) so that a process searching the index for
// the first time reads them from there instead of from every row of the
// index: the first search of a new process stops growing with the index.
//
// The file names the index it was made from (its file id), its change count
// and how far the snapshot had read each table (the largest rowids of
// `sessions`, `turn_spans` and `messages`, and the number of turns). A file
// of another index, or of a later change count than the index's, is never
// used; one behind it is brought up to date as a snapshot is (what was added
// since is read on top, the conversations recorded as touched by a removal
// since are read again).
// It is made by the process that built its snapshot from the index, never
// written in place, and every byte is checked before use
// (base/files/shared_store.h). What it holds is copied out when it is
// opened; a file another program cuts or rewrites meanwhile is not used.
//
// Thread-safe: the functions share nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "recall/search/stores/snapshot_rows.h"
#include "recall/search/stores/snapshot_sessions.h"

namespace vorn {

// How far the snapshot stored had read the index.
struct RowStamp {
  int64_t file_id = 0;
  int64_t removals = 0;
  int64_t session_rowid = 0;
  int64_t span_rowid = 0;
  int64_t message_rowid = 0;
  int64_t message_rows = 0;
};

struct RowBase {
  RowStamp stamp;
  std::shared_ptr<SnapshotSessions> sessions;
  std::shared_ptr<SnapshotRows> rows;
};

// The store file of an index file.
std::string row_cache_path(const std::string& index_file);

// The stored conversations and rows, copied out of the file, when it was made
// from this index (file id) at this change count or an earlier one and every
// byte checks; none otherwise (missing, of a later count, malformed or
// damaged).
std::optional<RowBase> open_row_cache(const std::string& path, int64_t file_id,
                                      int64_t removals);

// Writes the store. Skipped (false) when another process is writing it at the
// moment; false on any failure, leaving the old file.
bool write_row_cache(const std::string& path, const RowStamp& stamp,
                     const SnapshotSessions& sessions, const SnapshotRows& rows);

}  // namespace vorn
