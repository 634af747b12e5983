// What search keeps in memory about an index file between searches, so that a
// search does not read every stored vector and every row length again: the
// conversations (with their project folders and turn spans), the length of
// every turn in tokens, every stored vector in one contiguous block, and the
// row counts of the phrases searched for.
//
// A snapshot is exact or unused. It is built on a connection of its own inside
// one read transaction and tagged with that connection's data version; any
// commit to the file since (by any connection or program) makes it stale, and
// the next search builds a new one. A search checks the version again when it
// is done and, if the index changed meanwhile, searches again without the
// snapshot (search_snapshot_current). Searches on a connection inside a
// transaction, or on a database that is not a file, get no snapshot.
//
// Thread-safe: snapshots are immutable and shared; building one is serialised
// per file. A process keeps snapshots of at most two files.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/sqlite_db.h"
#include "recall/embed/semantic.h"

namespace vorn {

// The conversations the index knows of: every `sessions` row, and every
// conversation that has turn spans or vectors without one.
struct SnapshotSessions {
  std::vector<std::string> ids;  // sorted byte-wise: a position is a rank
  std::vector<uint8_t> has_row;  // a `sessions` row exists
  std::vector<uint8_t> path_is_text;
  std::vector<std::string> project_path;
  // The conversation's turn span (first rowid, number of turns); turns 0 when
  // it has none.
  std::vector<int64_t> first_row;
  std::vector<int64_t> turns;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> index;

  std::optional<uint32_t> find(std::string_view id) const;
};

// Every row of `messages` in rowid order: its length in tokens and, when the
// spans can be trusted, the conversation it belongs to.
struct SnapshotRows {
  std::vector<int64_t> rowids;
  std::vector<int32_t> tokens;
  // The spans cover exactly the stored rows, each conversation's rows
  // contiguous: a row's conversation and position follow from its rowid.
  bool spans_trusted = false;
  std::vector<uint32_t> session;  // per row, with spans_trusted

  // The position of a row; none when it is not stored.
  std::optional<size_t> find(int64_t rowid) const;
};

// Every readable stored vector of a conversation with a `sessions` row. The
// vectors lie in the order they were read (rowid order); `rows` lists them
// grouped by conversation and turn (rows of one turn in rowid order), each
// naming its slot in `data`.
struct SnapshotVectors {
  struct Row {
    uint32_t session = 0;
    uint32_t slot = 0;
    int64_t ord = 0;
    int64_t win = 0;
  };
  struct Free {
    void operator()(int8_t* p) const;
  };
  std::vector<Row> rows;
  // EMBED_DIMS per slot, zero-padded; in large pages where the system has
  // them, since every search reads all of it.
  std::unique_ptr<int8_t, Free> data;
  size_t capacity = 0;  // slots the block has room for
  // Per conversation, the range of its rows.
  std::vector<uint32_t> begin, end;
  // The conversations with vectors in the order their vectors lie in `data`:
  // scanned in this order, the block is read front to back.
  std::vector<uint32_t> scan_order;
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

struct SearchSnapshot {
  uint64_t reader = 0;  // the reading connection the version belongs to
  int64_t version = 0;
  std::shared_ptr<const SnapshotSessions> sessions;
  std::shared_ptr<const SnapshotRows> rows;        // when asked for
  std::shared_ptr<const SnapshotVectors> vectors;  // when asked for
  std::shared_ptr<PhraseCounts> phrase_counts;
  std::string file;
};

enum class SnapshotPart {
  NONE,  // not wanted
  // Built only when the file has been searched before in this process: a
  // search that reads little of the index (one project's vectors) is not
  // worth a snapshot in a process that searches once.
  ON_REUSE,
  BUILD,  // built when missing or stale
};

// A snapshot of the caller's index with the parts asked for; null when the
// caller's connection cannot use one or building failed. The conversations
// are always part of it.
std::shared_ptr<const SearchSnapshot> search_snapshot(Db& db, SnapshotPart rows,
                                                      SnapshotPart vectors);

// Whether the index is still as the snapshot saw it (no commit since).
bool search_snapshot_current(const SearchSnapshot& snapshot);

}  // namespace vorn
