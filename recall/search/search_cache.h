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
// was made (vector_cache.h) are shared between processes through it, mapped
// read-only; only the ones added or read again since live in the process's
// own memory, and when they grow past a few megabytes the process writes the
// file anew from what it holds (never from the table). The
// conversations and the turns' lengths are kept in another file beside it
// (row_cache.h), from which a process that has not searched the index yet
// makes its snapshot instead of reading every row of the index.
//
// Thread-safe: snapshots are immutable and shared; building one is serialised
// per file. A process keeps snapshots of at most two files.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/sqlite/sqlite_db.h"
#include "recall/embed/semantic.h"
#include "recall/search/large_pages.h"

namespace vorn {

struct VectorBase;

// The conversations the index knows of: every `sessions` row, and every
// conversation that has turn spans or vectors without one, in the order they
// were met (a position says nothing of the id's byte order).
struct SnapshotSessions {
  std::vector<std::string> ids;
  std::vector<uint8_t> has_row;  // a `sessions` row exists
  std::vector<uint8_t> path_is_text;
  std::vector<std::string> project_path;
  // The conversation's turn span (first and last rowid, number of turns);
  // turns 0 when it has none, -1 when its rows cannot be placed by rowid (not
  // contiguous, and no runs that add up to the span).
  std::vector<int64_t> first_row;
  std::vector<int64_t> last_row;
  std::vector<int64_t> turns;
  std::vector<uint8_t> has_span;
  // The rowid runs of a conversation whose turns are not contiguous (turns
  // appended after other conversations' turns), first to last; empty for a
  // contiguous one.
  using Runs = std::vector<std::pair<int64_t, int64_t>>;
  std::vector<Runs> runs;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> index;

  std::optional<uint32_t> find(std::string_view id) const;
  // The position of the id, added (without a row or span) when it is new.
  uint32_t find_or_add(std::string_view id);

  // The rowid of a conversation's turn `ord`, and the turn a rowid is, by
  // its span; none when outside it or the span is unusable.
  std::optional<int64_t> rowid_at(uint32_t s, int64_t ord) const;
  std::optional<int64_t> ord_of(uint32_t s, int64_t rowid) const;
};

// Every row of `messages` in rowid order: its length in tokens and, when the
// spans can be trusted, the conversation it belongs to.
struct SnapshotRows {
  LargePageVector<int64_t> rowids;
  LargePageVector<int32_t> tokens;
  // The spans cover exactly the stored rows, each conversation's rows
  // contiguous: a row's conversation and position follow from its rowid.
  bool spans_trusted = false;
  LargePageVector<uint32_t> session;  // per row, with spans_trusted

  // The position of a row; none when it is not stored.
  std::optional<size_t> find(int64_t rowid) const;
};

// One stored vector: its conversation (a position in SnapshotSessions), turn
// and window. The vector itself lies at the row's position in its store.
struct VectorRow {
  uint32_t session = 0;
  uint32_t unused = 0;
  int64_t ord = 0;
  int64_t win = 0;
};

// A run of stored vectors, in ranges of one conversation's rows in turn
// order (the rows of one turn together, in rowid order), row i's vector at
// data + i * EMBED_DIMS. In a store each conversation has one range; in a
// snapshot's tail a conversation that grew several times has one range per
// time, each turn in one of them.
struct VectorRun {
  std::span<const VectorRow> rows;
  const int8_t* data = nullptr;
  // The conversations with rows here, in the order their rows lie, and where
  // each one's rows begin and end.
  struct Range {
    uint32_t session = 0;
    uint32_t begin = 0, end = 0;
  };
  std::span<const Range> ranges;
};

// Every readable stored vector: those of the index as it was when the
// base was made (`base`, from the shared cache file when there is one) less
// the conversations a removal touched since (their ranges there dead), and
// those added since or read again (`tail`, in this process's memory).
struct SnapshotVectors {
  std::shared_ptr<const VectorBase> base;
  VectorRun base_run;  // its conversations numbered as the store numbers them
  std::vector<uint32_t> base_sessions;  // the store's numbers as positions in SnapshotSessions
  // Per range of base_run: its conversation was read again into the tail
  // (empty: none was).
  std::vector<uint8_t> base_dead;
  // The added ones.
  std::vector<VectorRow> tail_rows;
  std::vector<int8_t> tail_data;
  std::vector<VectorRun::Range> tail_ranges;
  VectorRun tail_run() const {
    return {tail_rows, tail_data.data(), tail_ranges};
  }
  bool dead(size_t range) const { return !base_dead.empty() && base_dead[range]; }
  size_t size() const { return base_run.rows.size() + tail_rows.size(); }
  // The index's state they are up to date with: its removal count and the
  // largest rowid of `vectors` then.
  int64_t removals = 0;
  int64_t last_rowid = 0;
};

// How many rows each full-text phrase matches, remembered for one version of
// the index (bm25 needs the count of every phrase of a query, and counting a
// common word reads its whole posting list). Safe to share between threads.
class PhraseCounts {
 public:
  std::optional<int64_t> find(std::string_view phrase) const;
  void remember(std::string_view phrase, int64_t rows);

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, int64_t> rows_;
};

// Rowids fall into blocks of this many, by which the rows a phrase matches
// are counted: after turns were added or taken away, only the blocks they lie
// in are counted again.
inline constexpr int64_t PHRASE_BLOCK_ROWS = int64_t{1} << 16;

// Tests only: blocks of this many rowids for the snapshots made from now on.
void set_phrase_block_rows(int64_t rows);

// How many rows each full-text phrase matches in each block of rowids, and
// when each count was taken (see SearchSnapshot::epoch). Kept for the life of
// a snapshot however it is brought up to date; safe to share between threads.
class PhraseBlocks {
 public:
  struct Count {
    uint64_t epoch = 0;
    int64_t rows = 0;
  };
  std::optional<Count> find(std::string_view phrase, int64_t block) const;
  void remember(std::string_view phrase, int64_t block, Count count);

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::unordered_map<int64_t, Count>> counts_;
};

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

// Makes the shared stores beside an index file (row_cache.h, vector_cache.h)
// where a search would otherwise make them: missing, of another file, or so
// far behind the index that a search would write them anew. What the passes
// run after they wrote, so that no agent's search pays for it. The vectors
// read for it are held in a file beside the index, not in the process's
// memory. Waits for the writes; false when a store could not be made.
bool make_search_stores(const std::string& index_file);

// For a process that searches once (a one-shot command): its first search
// makes no snapshot (reading every conversation and row of the index for one
// query costs more than the query) when it needs no vectors or the shared
// vector store is usable, which it then reads directly. A stale store is
// still made anew by building the snapshot.
void set_single_search_process(bool single);

// Waits (at most that long) until no thread is writing a shared vector store:
// a program about to exit calls it so that the store it started is there for
// the next process. True when none is left.
bool wait_for_store_writes(std::chrono::milliseconds at_most);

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
