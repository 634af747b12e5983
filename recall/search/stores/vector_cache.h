// The stored vectors of an index as search scans them, read once from the
// `vectors` table and kept in a cache file beside the index
// ("<index file>.vectors", owner-only), which every process searching that
// index maps read-only: the operating system keeps one copy in memory however
// many processes search.
//
// The file names the index it was made from (its file id) and the state of it
// (its change counter and the largest rowid of `vectors` read; see
// index_db.cc). A file whose id or counter differs from the index is stale and
// never used; one whose rowid is below the index's covers what the index held
// then, and the vectors added since are read from the index on top of it. The
// process that finds no usable file reads the table and writes a new file
// (base/files/shared_store.h: never written in place, a check of every byte).
// A file whose bytes fail their check is never used: it is made anew. So is
// one another program cut or rewrote while it was mapped: the list of
// conversations is copied out when the file is opened, and the rows and
// vectors, which stay in the mapping, are read only under the store's guard
// (SharedStore::guarded) by readers that ask SharedStore::intact() before and
// after.
//
// Thread-safe: a VectorBase is immutable once made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/shared_store.h"
#include "base/sqlite/sqlite_db.h"
#include "recall/search/stores/snapshot_sessions.h"
#include "recall/search/stores/vector_run.h"

namespace vorn {

// What a vector store was made from: the index's state when every vector it
// holds was read (its file id and removal count, and the largest rowid of
// `vectors` then).
struct VectorStamp {
  int64_t file_id = 0;
  int64_t removals = 0;
  int64_t last_rowid = 0;  // the largest rowid of `vectors` read (0: none)
};

struct VectorBase {
  VectorStamp stamp;
  // The run's conversations are numbered locally: ranges[i].session and
  // rows[j].session index `ids`.
  std::vector<std::string_view> ids;
  VectorRun run;
  bool mapped = false;  // from a cache file

  VectorBase() = default;
  ~VectorBase();
  VectorBase(const VectorBase&) = delete;
  VectorBase& operator=(const VectorBase&) = delete;

  // Storage when read from the index: the rows and vectors lie in blocks of
  // large pages, or of an unnamed file's pages (fd, mapped).
  std::vector<std::string> own_ids;
  std::vector<VectorRun::Range> own_ranges;
  struct Block {
    int8_t* data = nullptr;
    size_t bytes = 0;
    int fd = -1;
  };
  std::vector<Block> own_blocks;
  // The mapping when read from a file (the rows and vectors lie in it; the
  // ranges and ids are copied out, into own_ranges and own_id_bytes).
  std::shared_ptr<const SharedStore> store;
  std::string own_id_bytes;

  // Whether the rows and vectors of conversations [from, to) of the run hold
  // what was written (always true when read from the index). Each part of
  // the file is checked once.
  bool verify(size_t from, size_t to) const;
};

// The cache file of an index file.
std::string vector_cache_path(const std::string& index_file);

// Threads that read parts of `vectors` beside the caller, each on a
// connection of its own to `index_file`. A helper whose read transaction
// does not see the table as the caller's does (`same_state` says whether it
// does, asked first on the helper's connection) reads nothing: the caller
// reads what the helpers do not.
struct VectorReadHelpers {
  std::string index_file;
  std::function<bool(Db&)> same_state;
  size_t helpers = 0;
  // Work of the caller's own, done on its thread (and connection, inside
  // its read transaction) while the helpers start on the table, before it
  // joins them; done whether or not any helper takes part.
  std::function<void()> beside;
};

// Every readable vector of `vectors` (inside the caller's read transaction),
// stamped with `stamp` (its last_rowid is filled in). Null when a statement
// fails. With `scratch_folder` they are held in an unnamed file made there,
// not in this process's own memory (a process that only makes the store).
// With `helpers`, the table is read in parts of consecutive rowids side by
// side; the parts are laid down in rowid order, so the result is the same
// as read by the caller alone.
std::shared_ptr<const VectorBase> read_vector_base(Db& db, VectorStamp stamp,
                                                   const std::string* scratch_folder = nullptr,
                                                   const VectorReadHelpers* helpers = nullptr);

// Tests only: parts of this many rowids for the reads side by side from now on.
void set_vector_read_part_rows(int64_t rows);

// How much of a cache file is checked when it is opened: all of it (on a few
// threads; it also brings every page in), or only its list of conversations,
// the caller checking the rows it reads with VectorBase::verify.
enum class VectorCheck { ALL, LIST };

// The cache file mapped, when it was made from this index (file id), at this
// change count or an earlier one (the caller brings it up to date with what
// the index records of the removals since, index/removals.h), and, when at
// this count, not after `max_rowid` (the index's largest vectors rowid now: a
// store of a later state than the file's); null otherwise or when the file is
// missing, malformed or fails the check. Each conversation has one range.
std::shared_ptr<const VectorBase> open_vector_cache(const std::string& path, int64_t file_id,
                                                    int64_t removals, int64_t max_rowid,
                                                    VectorCheck check = VectorCheck::ALL);

// Writes the store to the cache file. Skipped (false) when another process
// is writing it at the moment; false on any failure, leaving the old file.
bool write_vector_cache(const std::string& path, const VectorBase& base);

// DAMAGED: a piece to copy failed its check (nothing written).
enum class VectorWrite { WRITTEN, BUSY, FAILED, DAMAGED };

// A stretch of vectors to write, where it lies: in this process's memory, or
// in a mapped store (`from`), read through its guard.
struct VectorData {
  const int8_t* at = nullptr;
  size_t rows = 0;
  const SharedStore* from = nullptr;
};

// Writes the cache file of the conversations `ids` (numbered by their place
// in it), their `ranges` and `rows`, and their vectors, one stretch of `data`
// after another, stamped with `stamp`. BUSY when another process is writing
// the file; FAILED on any failure, leaving the old file.
VectorWrite write_vector_cache(const std::string& path, const VectorStamp& stamp,
                               const std::vector<std::string_view>& ids,
                               std::span<const VectorRun::Range> ranges,
                               std::span<const VectorRow> rows, const std::vector<VectorData>& data);

}  // namespace vorn
