// What search keeps in memory about an index file between searches, so that a
// search does not read every stored vector and every row length again: the
// conversations (with their project folders and turn spans), the length of
// every turn in tokens, every stored vector, and the row counts of the
// phrases searched for.
//
// A snapshot is exact or unused. It is built on a connection of its own inside
// one read transaction and tagged with that connection's data version; after
// any commit to the file (by any connection or program) the next search first
// brings it up to date: what was added is read on top of what the snapshot
// has (rowids above the ones it saw), and of the conversations that something
// was taken away from since (turns rewritten or deleted, vectors replaced, a
// conversation moved; the index records which, see index/removals.h), what
// changed (their turns or their vectors) is taken out of it and read again.
// Only what cannot be told apart that way (a program that writes turns
// without their spans, counts that do not add up) builds it anew. A search
// checks the version again when it is done and, if the index changed
// meanwhile, searches again without the snapshot (search_snapshot_current).
// Searches on a connection inside a transaction, or on a database that is not
// a file, get no snapshot.
//
// The vectors that were stored when the shared cache file beside the index
// was made (stores/vector_cache.h) are shared between processes through it, mapped
// read-only; only the ones added or read again since live in the process's
// own memory, and when they grow past a few megabytes the process writes the
// file anew from what it holds (never from the table). The
// conversations and the turns' lengths are kept in another file beside it
// (stores/row_cache.h), from which a process that has not searched the index yet
// makes its snapshot instead of reading every row of the index.
//
// Thread-safe: snapshots are immutable and shared; building one is serialised
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/search/snapshot/phrase_counts.h"
#include "recall/search/snapshot/snapshot_vectors.h"
#include "recall/search/stores/snapshot_rows.h"
#include "recall/search/stores/snapshot_sessions.h"

namespace vorn {

struct SearchSnapshot {
  uint64_t reader = 0;  // the reading connection the version belongs to
  int64_t version = 0;
  std::shared_ptr<const SnapshotSessions> sessions;
  std::shared_ptr<const SnapshotRows> rows;        // when asked for
  std::shared_ptr<const SnapshotVectors> vectors;  // when asked for
  std::shared_ptr<PhraseCounts> phrase_counts;
  // With the rows: the count of the times they changed since the snapshot
  // was made, and for each block of rowids the epoch of its last change (a
  // count taken at an epoch at or after it still holds).
  std::shared_ptr<PhraseBlocks> phrase_blocks;
  uint64_t epoch = 0;
  std::shared_ptr<const std::vector<uint64_t>> block_changed;
  int64_t block_rows = PHRASE_BLOCK_ROWS;
  std::string file;
};

enum class SnapshotPart {
  NONE,  // not wanted
  // Built only when the file has been searched before in this process: a
  // search that reads little of the index (one project's vectors) is not
  // worth a snapshot in a process that searches once.
  ON_REUSE,
  BUILD,  // built when missing or stale
  // Built only from the shared store when it is usable: a server maps the
  // vectors while its model loads, before it knows that it has one to compare
  // them with, but reads them from the index only once it does.
  FROM_STORE,
};

// A snapshot of the caller's index with the parts asked for; null when the
// caller's connection cannot use one or building failed. The conversations
// are always part of it.
std::shared_ptr<const SearchSnapshot> search_snapshot(Db& db, SnapshotPart rows,
                                                      SnapshotPart vectors);

// Makes (or brings up to date) the snapshot of an index file by its path, on
// the snapshot's own connection, with the turns' lengths and the stored
// vectors as `vectors` says: what a server does ahead of its first search.
// False when none could be made.
bool prepare_search_snapshot(const std::string& index_file, SnapshotPart vectors);

// For a process that searches once (a one-shot command): its first search
// makes no snapshot (reading every conversation and row of the index for one
// query costs more than the query) when it needs no vectors or the shared
// vector store is usable, which it then reads directly. A stale store is
// still made anew by building the snapshot.
void set_single_search_process(bool single);

// Tests only: blocks of this many rowids for the snapshots made from now on.
void set_phrase_block_rows(int64_t rows);

// A piece of the shared vector store the snapshot maps failed its check when
// a search read it, or another program cut or rewrote the file under the
// mapping: that file is never used again by this process, and the snapshot's
// next use reads the vectors from the index (or maps a new store another
// process made meanwhile) and writes the store anew.
void store_found_damaged(const SearchSnapshot& snapshot);

// Whether the index is still as the snapshot saw it (no commit since).
bool search_snapshot_current(const SearchSnapshot& snapshot);

// The most any snapshot of the file had to be brought up to date since this
// was last asked (tests and benchmarks): built whole, made from the shared
// row store (and grown by what was added since it was made), grown by what
// was added, or reused as it was (in rising order).
enum class SnapshotRefresh { NONE, REUSED, GROWN, LOADED, BUILT };
SnapshotRefresh last_snapshot_refresh(const std::string& index_file);

// How many times a snapshot of the file read every stored vector from the
// table since this was last asked (tests: bringing a snapshot up to date
// never does).
uint64_t snapshot_table_reads(const std::string& index_file);

// How many conversations' turns a snapshot of the file took out and read
// again since this was last asked (tests: a vector replaced leaves its
// conversation's turns as they are).
uint64_t snapshot_conversations_reread(const std::string& index_file);

}  // namespace vorn
