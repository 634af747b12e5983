// One index file's snapshot as this process keeps it (FileCache): the
// reading connection, the parts made at its current data version and the
// marks of how far they have read each table, and the state of the shared
// stores' writers. Private to the snapshot's files: search_cache.h is the
// way in.
//
// Not thread-safe: every use holds the FileCache's mutex, except where a
// function says otherwise.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files/shared_store.h"
#include "base/sqlite/sqlite_db.h"
#include "recall/search/snapshot/phrase_counts.h"
#include "recall/search/snapshot/search_cache.h"
#include "recall/search/snapshot/snapshot_vectors.h"
#include "recall/search/stores/snapshot_rows.h"
#include "recall/search/stores/snapshot_sessions.h"

namespace vorn {

// Vectors added since the shared store was made are kept in this process's
// memory; past this many (or an eighth of the store) the store is made anew.
inline constexpr int64_t kTailVectors = 16384;

// What the snapshot has read of each table: the largest rowid, so that a
// snapshot grows by reading the rows above it.
struct Marks {
  int64_t file_id = 0;
  int64_t removals = -1;
  int64_t session_rowid = 0;
  int64_t span_rowid = 0;
  int64_t message_rowid = 0;
  int64_t message_rows = 0;  // rows of `messages`
};

// One index file: a connection of its own that only reads, and the parts
// built at its current data version.
struct FileCache {
  std::mutex mu;
  std::string file;
  dev_t dev = 0;
  ino_t ino = 0;
  std::optional<Db> watch;
  uint64_t watch_id = 0;  // data versions are comparable only on one connection
  int64_t version = -1;
  Marks marks;
  std::shared_ptr<SnapshotSessions> sessions;
  std::shared_ptr<SnapshotRows> rows;
  std::shared_ptr<SnapshotVectors> vectors;
  std::shared_ptr<PhraseCounts> phrase_counts;
  std::shared_ptr<PhraseBlocks> phrase_blocks;
  uint64_t epoch = 0;
  std::shared_ptr<const std::vector<uint64_t>> block_changed;
  int64_t block_rows = PHRASE_BLOCK_ROWS;
  uint64_t requests = 0;
  // The most a refresh did since last_snapshot_refresh was asked.
  SnapshotRefresh refresh = SnapshotRefresh::NONE;
  bool writing_store = false;  // a thread is writing the shared vector store
  bool writing_rows = false;   // a thread is writing the shared row store
  // The parts were made anew from the index while their store was being
  // written: the store is written again when that write is done, so that
  // the last state read is the one the next process finds.
  bool store_again = false;
  bool rows_again = false;
  // A search found a piece of the mapped vector store damaged, or the file
  // cut or rewritten by another program.
  bool store_damaged = false;
  // That file, never mapped again (the path may hold a new one since).
  std::optional<StoreFile> damaged_file;
  // Every vector read from the table (tests: snapshot_table_reads).
  uint64_t table_reads = 0;
  // Rows read by the last bringing up to date (added, or read again).
  int64_t rows_read = 0;
  // Conversations whose turns were taken out and read again (tests:
  // snapshot_conversations_reread).
  uint64_t conversations_reread = 0;
};

// The snapshot of a file by its path in this process's registry (most
// recently used first, at most two files), made when `create`; null otherwise.
// Takes the registry's lock, not the file's.
std::shared_ptr<FileCache> file_cache(const std::string& file, bool create);

// A snapshot of an index file not in the registry, for a caller that keeps it
// to itself.
std::shared_ptr<FileCache> new_file_cache(const std::string& file);

// The snapshot of `file` brought up to date on its own connection, with the
// parts asked for (see search_snapshot). Takes the file's lock.
std::shared_ptr<const SearchSnapshot> snapshot_of(const std::shared_ptr<FileCache>& cache,
                                                  const std::string& file, SnapshotPart rows,
                                                  SnapshotPart vectors);

// The change counter; none without one.
std::optional<std::pair<int64_t, int64_t>> generation(Db& db);

// The first column of the first row of `sql` (a max(rowid)); 0 when none.
int64_t max_rowid(Db& db, const char* sql);

// Forgets every part and mark (the snapshot is made anew).
void drop_parts(FileCache& c);

// Whether a part is held by nothing but the cache (no search is using it), so
// that it may be changed in place.
template <typename T>
bool unshared(const std::shared_ptr<T>& p) {
  if (p.use_count() != 1) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

}  // namespace vorn
